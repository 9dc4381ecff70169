// What the model says: row names and subtitles, drift and lag texts, the notices and the row
// predicates behind the per-row ones.

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/model/airplay_rows.h"
#include "app/model/app_model.h"
#include "app/model/cast_rows.h"
#include "core/airplay/airplay_sender.h"
#include "core/system/driver_installer.h"
#include "core/system/localized_text.h"
#include "platform/bonjour/local_network.h"
#include "platform/clock/clock.h"

namespace ondrel {

namespace {

using AP = AirPlayStatus::Kind;
using CS = CastSenderStatus::Kind;

std::string format(const char* pattern, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, pattern, value);
    return buffer;
}

std::string trimmed(const std::string& text) {
    const char* space = " \t\n\r\v\f";
    const size_t first = text.find_first_not_of(space);
    if (first == std::string::npos) return {};
    const size_t last = text.find_last_not_of(space);
    return text.substr(first, last - first + 1);
}

}  // namespace

// ---- names --------------------------------------------------------------------------------

std::string AppModel::guestRowName(const std::optional<std::string>& name) {
    return trFormat("Guest · %@", {name ? *name : tr("Guest")});
}

std::optional<std::string> AppModel::noticeWho(const std::vector<std::string>& names) {
    if (names.empty()) return std::nullopt;
    if (names.size() == 1) return isolated(names.front());
    return trFormat("%@ and %lld more",
                    {isolated(names.front()), std::to_string(names.size() - 1)});
}

std::string AppModel::rowName(int slot, bool wire) const {
    const RowState* row = rowAt(slot);
    if (!row) return {};
    auto text = [wire](const char* english) { return wire ? std::string(english) : tr(english); };
    if (row->customName && !row->customName->empty()) return *row->customName;
    if (row->airplayID) return row->airplayName ? *row->airplayName : text("AirPlay output");
    if (row->castID) return row->castName ? *row->castName : text("Cast output");
    if (row->guestID) {
        if (wire) return "Guest · " + (row->guestName ? *row->guestName : std::string("Guest"));
        return guestRowName(row->guestName);
    }
    if (auto found = device(row->deviceUID)) return found->name;
    if (row->deviceName) return *row->deviceName;
    return text(row->deviceUID ? "Unknown output" : "No output");
}

std::string AppModel::originalName(int slot) const {
    const RowState* row = rowAt(slot);
    if (!row) return {};
    if (row->airplayID) return row->airplayName ? *row->airplayName : tr("AirPlay output");
    if (row->castID) return row->castName ? *row->castName : tr("Cast output");
    if (row->guestID) return guestRowName(row->guestName);
    if (auto found = device(row->deviceUID)) return found->name;
    if (row->deviceName) return *row->deviceName;
    return tr("Unknown output");
}

void AppModel::rename(int slot, const std::optional<std::string>& name) {
    const RowState* row = rowAt(slot);
    if (!row) return;
    std::optional<std::string> value;
    if (name) {
        std::string text = trimmed(*name);
        if (!text.empty() && text != originalName(slot)) value = std::move(text);
    }
    updateRow(slot, [&](RowState& r) { r.customName = value; });
    const RowState& renamed = rows()[slot];
    if (auto key = Settings::memoryKey(renamed.deviceUID, renamed.airplayID, renamed.castID)) {
        settings_.setCustomName(value, *key);
    }
}

bool AppModel::isRenamed(int slot) const {
    const RowState* row = rowAt(slot);
    return row && row->customName && !row->customName->empty();
}

// ---- subtitles ----------------------------------------------------------------------------

std::string AppModel::meta(int slot) const {
    const RowState* row = rowAt(slot);
    if (!row) return {};
    if (row->disabled) {
        if (row->isCast()) return tr("Cast · disabled");
        if (row->isAirPlay()) return tr("AirPlay · disabled");
        return tr("Disabled");
    }
    if (row->isGuest()) {
        if (!row->guestStatus || *row->guestStatus == GuestSenderStatus::waiting) {
            return tr("Guest · joining");
        }
        switch (*row->guestStatus) {
            case GuestSenderStatus::playing:
                return measuredByPerson(row->latencySource) ? tr("Guest · playing")
                                                            : tr("Guest · Not timed yet");
            case GuestSenderStatus::reconnecting:
                return tr("Guest · Reconnecting");
            case GuestSenderStatus::paused:
                return tr("Guest · paused");
            case GuestSenderStatus::waiting:
                break;
        }
        return tr("Guest · joining");
    }
    const std::string lag = format("%.1f", row->streamLatencyMs / 1000.0);
    if (row->isCast()) {
        if (isMissing(slot)) return tr("Cast · not on network");
        if (!row->castStatus) return "Google Cast";
        switch (row->castStatus->kind) {
            case CS::connecting:
                return tr("Cast · starting on the TV");
            case CS::buffering:
                return tr("Cast · lining up with the others");
            case CS::streaming:
                if (row->streamLatencyMs > 0) {
                    return row->castSynced
                               ? trFormat("Cast · streaming · %@ s lag, clock-synced", {lag})
                               : trFormat("Cast · streaming · %@ s lag, auto-synced", {lag});
                }
                return tr("Cast · streaming");
            case CS::unreachable:
                return tr("Cast · the firewall blocks the TV");
            case CS::replaced:
                return tr("Cast · the TV is playing something else");
            case CS::stopped:
                return "Google Cast";
            case CS::failed:
                return tr("Cast · unavailable");
        }
    }
    if (row->isAirPlay()) {
        if (!airplayAvailable()) return tr("AirPlay · no sender program");
        if (isMissing(slot)) return tr("AirPlay · not on network");
        if (!row->airplayStatus) return "AirPlay";
        switch (row->airplayStatus->kind) {
            case AP::connecting:
            case AP::stopped:
                return "AirPlay";
            case AP::streaming:
                // A row played through the sound server's sink counts only what the sink's
                // report leaves out: its lag is not that.
                if (row->streamLatencyMs > 0 && !airplayRows_->sinkDevice(slot)) {
                    return trFormat("AirPlay · streaming · %@ s lag, auto-synced", {lag});
                }
                return tr("AirPlay · streaming");
            case AP::authRequired:
                return tr("AirPlay · needs pairing");
            case AP::forbidden:
                return tr("AirPlay · that Mac allows its own user only");
            case AP::clockStalled:
                return leadsOwnGroup(slot)
                           ? tr("AirPlay · leads its own group, will not follow this computer")
                           : tr("AirPlay · connected, no clock from that device");
            case AP::needsApproval:
                return tr("AirPlay · waiting for that Mac to allow it");
            case AP::clockUnshared:
                return tr("AirPlay · clock in use, retrying");
            case AP::passwordRequired:
                return tr("AirPlay · needs its password");
            case AP::failed:
                return tr("AirPlay · unavailable");
        }
    }
    if (isMissing(slot)) return tr("Not connected");
    const std::optional<AudioDevice> found = device(row->deviceUID);
    if (!found) return tr("Not assigned");
    if (row->latencySource != LatencySource::none && row->measuredLatencyMs > 0) {
        return trFormat(
            "%@ · %@ ms %@",
            {found->meta(), format("%.0f", row->measuredLatencyMs), label(row->latencySource)},
            "A row's subtitle: transport and rate, its delay, and how the delay was "
            "found");
    }
    return found->meta();
}

std::string AppModel::ppmText(int slot) const {
    const RowState* row = rowAt(slot);
    if (!isRunning() || !row || !row->connected) return "\u2014";
    const double n = std::round(std::fabs(row->ppm));
    if (n == 0) return "0 ppm";
    return std::string(row->ppm < 0 ? "\u2212" : "+") + format("%.0f", n) + " ppm";
}

std::optional<std::string> AppModel::behindText(int slot) const {
    if (playbackMode() != PlaybackMode::instant) return std::nullopt;
    if (!validSlot(slot) || slot >= static_cast<int>(lastFast().size()) ||
        slot >= static_cast<int>(heardMs().size())) {
        return std::nullopt;
    }
    if (lastFast()[slot]) return std::nullopt;
    const RowState& row = rows()[slot];
    if (!row.isAssigned() || row.disabled) return std::nullopt;
    std::optional<double> fastest;
    for (size_t i = 0; i < std::min(lastFast().size(), heardMs().size()); ++i) {
        if (lastFast()[i]) fastest = std::min(fastest.value_or(heardMs()[i]), heardMs()[i]);
    }
    if (!fastest) return std::nullopt;
    const double lag = heardMs()[slot] - *fastest;
    if (lag < 50) return std::nullopt;
    return trFormat("%@ s behind", {format("%.1f", lag / 1000.0)});
}

// ---- row predicates -----------------------------------------------------------------------

bool AppModel::leadsOwnGroup(int slot) const {
    const RowState* row = rowAt(slot);
    if (!row || !row->airplayID) return false;
    for (const AirPlayReceiver& receiver : airplayReceivers()) {
        if (receiver.id == *row->airplayID) return AirPlaySender::leadsOwnGroup(receiver);
    }
    return false;
}

bool AppModel::isAwaitingApproval(int slot) const {
    const RowState* row = rowAt(slot);
    if (!row || !row->airplayID) return false;
    if (row->airplayIs(AP::needsApproval)) return true;
    if (!row->airplayIs(AP::clockStalled)) return false;
    for (const AirPlayReceiver& receiver : airplayReceivers()) {
        if (receiver.id == *row->airplayID) return AirPlaySender::isAppleModel(receiver);
    }
    return false;
}

bool AppModel::needsAttention(int slot) const {
    const RowState* row = rowAt(slot);
    if (!row || row->disabled) return false;
    if (isMissing(slot)) return true;
    if (row->isCast()) {
        return row->castIs(CS::failed) || row->castIs(CS::unreachable) || row->castIs(CS::replaced);
    }
    if (!row->airplayStatus) return false;
    switch (row->airplayStatus->kind) {
        case AP::connecting:
        case AP::streaming:
        case AP::stopped:
            return false;
        default:
            return true;
    }
}

bool AppModel::isPriming(int slot) const {
    const RowState* row = rowAt(slot);
    if (!isRunning() || !row || row->disabled || row->failedToOpen) return false;
    if (row->isAirPlay()) {
        if (row->heldAfterRestart || !airplayAvailable()) return false;
        return !row->airplayStatus || row->airplayIs(AP::connecting);
    }
    if (row->isCast()) {
        if (castRows_->isHeld(slot) || row->heldAfterRestart) return false;
        return !row->castStatus || row->castIs(CS::connecting) || row->castIs(CS::buffering);
    }
    if (row->deviceUID) return !row->primed;
    return false;
}

bool AppModel::canReconnect(int slot) const {
    const RowState* row = rowAt(slot);
    if (!isRunning() || !row || row->disabled || isMissing(slot) || row->isGuest()) return false;
    if (row->isCast()) {
        if (!row->castStatus || row->castIs(CS::connecting)) {
            return row->connectStalled || castRows_->isHeld(slot);
        }
        switch (row->castStatus->kind) {
            case CS::buffering:
                return row->castSynced && row->connectStalled;
            case CS::streaming:
                return false;
            default:
                return true;
        }
    }
    if (row->isAirPlay()) {
        if (!row->airplayStatus || row->airplayIs(AP::connecting)) return row->connectStalled;
        switch (row->airplayStatus->kind) {
            case AP::streaming:
            case AP::authRequired:
            case AP::passwordRequired:
                return false;
            default:
                return true;
        }
    }
    return false;
}

// ---- notices ------------------------------------------------------------------------------

bool AppModel::rowConcerned(const std::string& id, int slot) const {
    const RowState* row = rowAt(slot);
    if (!row) return false;
    if (id == "device-failed") return row->failedToOpen && !row->airplayID;
    if (id == "forbidden") return row->airplayID && row->airplayIs(AP::forbidden);
    if (id == "cast-firewall") {
        return row->castID && !row->disabled && row->castIs(CS::unreachable);
    }
    if (id == "grouped") return leadsOwnGroup(slot) && row->airplayIs(AP::clockStalled);
    if (id == "approval") return isAwaitingApproval(slot) && !leadsOwnGroup(slot);
    return false;
}

std::vector<int> AppModel::noticeSlots(const std::string& id) const {
    std::vector<int> slots;
    for (int slot = 0; slot < static_cast<int>(rows().size()); ++slot) {
        if (rowConcerned(id, slot)) slots.push_back(slot);
    }
    return slots;
}

std::optional<Notice> AppModel::rowNotice(const std::string& id) const {
    const std::vector<int> slots = noticeSlots(id);
    if (id == "cast-firewall") {
        return castFirewallNotice(slots);
    }
    std::vector<std::string> names;
    for (int slot : slots) names.push_back(rowName(slot, false));
    const std::optional<std::string> who = noticeWho(names);
    if (!who) return std::nullopt;

    Notice n;
    n.id = id;
    n.primary = tr("Try again");
    if (id == "device-failed") {
        n.title = trFormat("%@ won’t play", {*who});
        n.line = tr("The sound server can’t start it, for Ondrel or any other app.");
        n.why =
            tr("The sound server waited ten seconds for the output’s audio clock and it never ran. "
               "Unplugging the output and plugging it back in is worth one try; restarting the "
               "computer is what has fixed it so far.");
        n.tone = Notice::Tone::fault;
    } else if (id == "forbidden") {
        n.title = trFormat("%@ only allows its own user", {*who});
        n.line =
            tr("Its AirPlay Receiver turns every other computer away, so there’s nothing to type "
               "here.");
        n.why =
            tr("Its AirPlay Receiver must allow AirPlay for anyone on the same network, not only "
               "its own user; allow that on it, then press Try again. With a password required it "
               "asks this app for that password; without one it shows a one-time code. Both work.");
        n.tone = Notice::Tone::fault;
    } else if (id == "grouped") {
        n.title = trFormat("%@ won’t follow this computer’s clock", {*who});
        n.line =
            tr("It’s a stereo pair or grouped in the Home app, so it takes the stream and "
               "plays nothing.");
        n.why = tr(
            "A speaker that leads a group keeps that group’s timing, and won’t follow a sender it "
            "isn’t grouped with. Ungroup it in the Home app, or split the stereo pair, and it "
            "syncs like any other speaker. Grouped, the way to play to it is the Home app "
            "itself.");
        // The Home app is on the speaker owner's phone, not on this computer.
        n.primary = tr("Try again");
        n.tone = Notice::Tone::fault;
    } else if (id == "approval") {
        const bool stalled = std::any_of(slots.begin(), slots.end(), [&](int slot) {
            return rows()[slot].airplayIs(AP::clockStalled);
        });
        if (stalled) {
            n.title = trFormat("%@ won’t sync the stream", {*who});
            n.line = tr("It took the stream, and plays nothing until it allows this computer.");
        } else {
            n.title = trFormat("%@ hasn’t allowed this computer", {*who});
            n.line = tr("It asks before every stream, and nobody accepted in time.");
        }
        n.why = tr(
            "It has no AirPlay password, so it gates every stream behind its own “allow?” prompt. "
            "Require a password for its AirPlay Receiver; this computer is already paired, so "
            "from then on it connects without asking. Until then, someone has to accept on it "
            "within 15 seconds of a try.");
        n.tone = Notice::Tone::warn;
    } else {
        return std::nullopt;
    }
    return n;
}

bool AppModel::anyRowCanPlay() const {
    // A row whose device is away for now says so on its own status line.
    return std::any_of(rows().begin(), rows().end(),
                       [](const RowState& row) { return !row.disabled && row.isAssigned(); });
}

std::optional<AudioDevice> AppModel::freeDeviceToPlayOn() const {
    const std::vector<AudioDevice> free = availableDevices();
    std::optional<AudioDevice> first;
    for (const AudioDevice& d : free) {
        if (AudioDevices::isCaptureDevice(d)) continue;
        if (d.uid == settings_.pendingRestoreUID()) return d;
        if (!first) first = d;
    }
    return first;
}

std::vector<Notice> AppModel::allNotices() const {
    std::vector<Notice> list;
    // A sound server lists at least one output while it runs: none at all means it is gone.
    const bool serverGone = outputDevices().empty();
    if (serverGone) {
        Notice n;
        n.id = "server";
        n.title = tr("The sound server stopped");
        n.line = tr("No output can play until it is back. Ondrel goes on by itself then.");
        n.why =
            tr("PulseAudio or PipeWire stopped answering, so Ondrel lost every output and the "
               "capture driver. Nothing needs doing here: when the sound server runs again, "
               "Ondrel finds its outputs and, if it was on, sends again.");
        n.primary = tr("OK");
        n.tone = Notice::Tone::warn;
        list.push_back(std::move(n));
    }
    if (!blackHoleInstalled() && !serverGone) {
        Notice n;
        n.id = "driver";
        n.title = tr("Install the capture driver");
        n.line = tr("Ondrel needs it to hear this computer.");
        if (canInstallDriver()) {
            n.why =
                tr("A virtual output of your sound server that every app plays into, made for "
                   "your user alone. No password is needed.");
            n.primary = tr("Install driver");
        } else {
            n.why = trFormat(
                "This copy of Ondrel doesn’t carry the driver’s installer. In a terminal, run %@; "
                "the driver then stays until you log out.",
                {isolated(DriverInstaller::manualCommand(settings_.driverName()))});
            n.primary = tr("Copy the command");
        }
        n.tone = Notice::Tone::warn;
        list.push_back(std::move(n));
    }
    if (driverInstallError()) {
        Notice n;
        n.id = "driver-install";
        n.title = tr("The driver didn’t install");
        n.line = tr("The installer stopped before it finished.");
        n.why = trFormat(
            "The sound server did not take the new output. Check that it is running for your "
            "user, then try again. The installer said: %@",
            {isolated(*driverInstallError())});
        n.primary = tr("Try again");
        n.tone = Notice::Tone::fault;
        list.push_back(std::move(n));
    }
    if (startError()) {
        Notice n;
        n.id = "start";
        n.title = tr("Ondrel couldn’t start");
        n.line = tr("The capture driver didn’t answer.");
        if (canInstallDriver()) {
            n.why = trFormat(
                "Restarting the driver fixes this most times. If it keeps happening, press "
                "Reinstall driver. The error was: %@",
                {isolated(*startError())});
        } else {
            n.why = trFormat(
                "Restarting the driver fixes this most times. If it keeps happening, create it "
                "again: in a terminal, run %@. The error was: %@",
                {isolated(DriverInstaller::manualCommand(settings_.driverName())),
                 isolated(*startError())});
        }
        n.primary = tr("Try again");
        if (canInstallDriver()) n.secondary = tr("Reinstall driver");
        n.tone = Notice::Tone::fault;
        list.push_back(std::move(n));
    }
    if (isRunning() && !serverGone && !anyRowCanPlay()) {
        Notice n;
        n.id = "no-output";
        n.title = tr("Nothing plays the sound");
        n.line = tr("Ondrel is on, but none of its outputs can play.");
        if (const std::optional<AudioDevice> free = freeDeviceToPlayOn()) {
            n.why = trFormat(
                "This computer’s sound goes to Ondrel and stops there until an output plays it. "
                "%@ is free to add.",
                {isolated(free->name)});
            n.primary = trFormat("Play on %@", {isolated(free->name)});
        } else {
            n.why =
                tr("This computer’s sound goes to Ondrel and stops there until an output plays "
                   "it. Connect a speaker or switch an output on, or turn Ondrel off to hear "
                   "this computer as before.");
            n.primary = tr("Turn off Ondrel");
        }
        n.tone = Notice::Tone::warn;
        list.push_back(std::move(n));
    }
    if (isRunning()) {
        bool anyAirPlay = false, allFailed = true;
        for (const RowState& row : rows()) {
            if (!row.isAirPlay() || row.disabled) continue;
            anyAirPlay = true;
            if (!row.airplayIs(AP::failed)) allFailed = false;
        }
        if (anyAirPlay && allFailed) {
            const std::vector<std::string> names = AirPlaySender::conflictingInterfaces(
                seams_.interfaceAddresses ? seams_.interfaceAddresses() : interfaceAddresses());
            if (names.size() >= 2) {
                std::vector<std::string> shown;
                for (const std::string& name : names) shown.push_back(isolated(name));
                Notice n;
                n.id = "multihomed";
                n.title = tr("AirPlay can’t connect");
                n.line =
                    tr("Wi-Fi and Ethernet are on the same network, and this computer sends "
                       "AirPlay out the wrong one.");
                n.why = trFormat(
                    "Turn one of them off, or give them different subnets. Wired speakers aren’t "
                    "affected. On this computer: %@.",
                    {andList(shown)}, "The list is network interfaces, such as en0 and en1");
                // The desktop has no one place for network settings to open.
                n.primary = tr("OK");
                n.tone = Notice::Tone::warn;
                list.push_back(std::move(n));
            }
        }
    }
    if (!discoveryRunning()) {
        Notice n;
        n.id = "discovery";
        n.title = tr("Nearby outputs can’t be found");
        n.line =
            tr("The Avahi service isn’t running, so no AirPlay receiver or Cast device shows up.");
        n.why = trFormat(
            "Ondrel finds receivers on the network through Avahi. Install and start it, for "
            "example with %@, and they appear by themselves.",
            {isolated(
                "sudo apt install avahi-daemon && sudo systemctl enable --now avahi-daemon")});
        n.primary = tr("OK");
        n.tone = Notice::Tone::warn;
        list.push_back(std::move(n));
    }
    if (!airplayAvailable() && (!airplayReceivers().empty() ||
                                std::any_of(rows().begin(), rows().end(),
                                            [](const RowState& r) { return r.isAirPlay(); }))) {
        Notice n;
        n.id = "airplay-tool";
        n.title = tr("AirPlay needs PipeWire or a sender program");
        n.line =
            tr("This computer’s sound runs on PulseAudio, which can’t reach AirPlay receivers, "
               "and Ondrel found no sender program.");
        n.why = trFormat(
            "Switch the sound to PipeWire (on Debian and Ubuntu: %@, then log out and back "
            "in), or put the sender program %@ next to the ondrel program or name its path in "
            "the ONDREL_SKERRIN environment variable. Then start Ondrel again.",
            {isolated("sudo apt install pipewire-pulse wireplumber"), isolated("skerrin")});
        n.primary = tr("OK");
        n.tone = Notice::Tone::warn;
        list.push_back(std::move(n));
    }
    for (const char* id : {"device-failed", "forbidden", "cast-firewall", "grouped", "approval"}) {
        if (auto n = rowNotice(id)) list.push_back(std::move(*n));
    }
    if (unkeptPassword()) {
        Notice n;
        n.id = "password-unkept";
        n.title = trFormat("The password for %@ wasn’t kept", {isolated(*unkeptPassword())});
        n.line = tr("Ondrel uses it until it quits, then asks again.");
        n.why =
            tr("The keyring did not take it: no Secret Service answers on this desktop, or it "
               "is locked. Start or unlock your keyring to keep passwords.");
        n.primary = tr("OK");
        n.tone = Notice::Tone::warn;
        list.push_back(std::move(n));
    }
    if (restoredOutput()) {
        const RestoredOutput& restored = *restoredOutput();
        Notice n;
        n.id = "crash";
        n.title = tr("This computer’s sound is back");
        if (restored.afterCrash) {
            n.line =
                tr("Ondrel quit unexpectedly, so this computer’s output was put back as it was.");
            n.why = trFormat(
                "This computer plays through %@ again. Turn Ondrel on to send it to every "
                "output.",
                {isolated(restored.name)});
        } else {
            n.line = trFormat("Ondrel is paused, so this computer’s output went back to %@.",
                              {isolated(restored.name)});
        }
        n.primary = tr("Turn on Ondrel");
        n.tone = Notice::Tone::good;
        list.push_back(std::move(n));
    }
    return list;
}

std::vector<Notice> AppModel::notices() {
    std::vector<Notice> all = allNotices();
    const double now = monotonicNow();
    std::set<std::string> present;
    for (const Notice& n : all) present.insert(n.id);
    std::erase_if(noticeBirths_, [&](const auto& entry) { return !present.contains(entry.first); });

    std::vector<std::pair<size_t, Notice>> kept;
    for (size_t i = 0; i < all.size(); ++i) {
        if (dismissedNotices().contains(all[i].dismissalKey())) continue;
        Notice n = all[i];
        auto [it, inserted] = noticeBirths_.try_emplace(n.id, now);
        n.since = it->second;
        kept.emplace_back(i, std::move(n));
    }
    std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
        if (a.second.tone != b.second.tone) return a.second.tone < b.second.tone;
        if (a.second.since != b.second.since) return a.second.since > b.second.since;
        return a.first < b.first;
    });
    std::vector<Notice> result;
    for (auto& [offset, n] : kept) result.push_back(std::move(n));
    return result;
}

void AppModel::dismissNotice(const Notice& notice) {
    dismissedNotices.edit([&](auto& keys) { keys.insert(notice.dismissalKey()); });
}

void AppModel::recallNotice(int slot) {
    if (!validSlot(slot)) return;
    const std::optional<Notice> n = notice(slot);
    if (!n) return;
    dismissedNotices.edit([&](auto& keys) { keys.erase(n->dismissalKey()); });
}

std::optional<Notice> AppModel::notice(int slot) const {
    const RowState* row = rowAt(slot);
    if (!row) return std::nullopt;
    if (row->failedToOpen && !row->airplayID) return rowNotice("device-failed");
    if (row->airplayID && row->airplayIs(AP::forbidden)) return rowNotice("forbidden");
    if (row->castID && row->castIs(CS::unreachable)) return rowNotice("cast-firewall");
    if (leadsOwnGroup(slot) && row->airplayIs(AP::clockStalled)) return rowNotice("grouped");
    if (isAwaitingApproval(slot)) return rowNotice("approval");
    return std::nullopt;
}

}  // namespace ondrel
