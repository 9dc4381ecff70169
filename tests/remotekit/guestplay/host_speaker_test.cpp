#include "remotekit/guestplay/host_speaker.h"

#include <gtest/gtest.h>

#include <string>

namespace ondrel {
namespace {

using Phase = GuestSpeakerState::Phase;

TEST(HostSpeaker, OffersToPlayOnlyWhenFree) {
    const std::optional<std::string> join = "http://192.168.1.20:7766/join";
    EXPECT_EQ(HostSpeaker::link(join, false, false, false), GuestLink("192.168.1.20", 7766));
    EXPECT_EQ(HostSpeaker::link(join, true, false, false), std::nullopt);
    EXPECT_EQ(HostSpeaker::link(join, false, true, false), std::nullopt);
    EXPECT_EQ(HostSpeaker::link(join, false, false, true), std::nullopt);
    EXPECT_EQ(HostSpeaker::link(std::nullopt, false, false, false), std::nullopt);
    EXPECT_EQ(HostSpeaker::link("ondrel://guest?host=1.2.3.4", false, false, false), std::nullopt);
}

TEST(HostSpeaker, AnnouncedName) {
    const std::string family = "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // woman ZWJ girl
    const struct {
        std::string device;
        std::string name;
    } cases[] = {
        {" \nAnna's iPhone\t\n", "Anna's iPhone"},
        {std::string(50, 'x'), std::string(40, 'x')},
        {std::string(39, 'x') + family + "yz", std::string(39, 'x') + family},
        {"iPhone", "This iPhone"},
        {"   ", "This iPhone"},
        {"", "This iPhone"},
        {"Eve\xE2\x80\xAEpod", "Evepod"},
    };
    for (const auto& c : cases) EXPECT_EQ(HostSpeaker::name(c.device, "iPhone"), c.name);
}

TEST(HostSpeaker, FindsItsOwnRow) {
    RowInfo usb;
    usb.slot = 1;
    usb.kind = RowInfo::Kind::usb;
    usb.guestID = "phone-abc1";
    RowInfo guest;
    guest.slot = 9;
    guest.kind = RowInfo::Kind::guest;
    guest.guestID = "phone-abc1";
    RowInfo other = guest;
    other.slot = 10;
    other.guestID = "phone-xyz9";

    EXPECT_EQ(HostSpeaker::row({usb, other, guest}, "phone-abc1"), guest);
    EXPECT_EQ(HostSpeaker::row({usb}, "phone-abc1"), std::nullopt);
    EXPECT_EQ(HostSpeaker::row({guest}, std::nullopt), std::nullopt);
}

TEST(HostSpeaker, EndingAndReasons) {
    using End = HostSpeaker::RemoteEnd;
    EXPECT_FALSE(HostSpeaker::endsWithRemote(End::lost, true));
    EXPECT_TRUE(HostSpeaker::endsWithRemote(End::lost, false));
    EXPECT_TRUE(HostSpeaker::endsWithRemote(End::left, true));

    const struct {
        Phase phase;
        std::optional<std::string> reason;
    } cases[] = {
        {Phase::joining, std::nullopt},
        {Phase::playing, std::nullopt},
        {Phase::paused, std::nullopt},
        {Phase::reconnecting, std::nullopt},
        {Phase::join, "Lost the computer, so this iPhone stopped playing."},
        {Phase::removed, "The computer removed this iPhone as a speaker."},
        {Phase::full, "The computer has 12 phones playing already."},
        {Phase::unsupported, "The computer sent audio this iPhone can\xE2\x80\x99t play."},
    };
    for (const auto& c : cases) EXPECT_EQ(HostSpeaker::endedReason(c.phase), c.reason);
}

}  // namespace
}  // namespace ondrel
