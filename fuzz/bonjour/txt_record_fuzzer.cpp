// Feeds arbitrary bytes as a service announcement heard on the network: an instance name and
// the TXT record's entries as DNS-SD carries them (each a length byte and that many bytes).
// The entries become a TXT record, which is read as a Cast device and as an AirPlay receiver's
// policies. Nothing may crash; the record keeps the first of a repeated key, never holds an
// empty key or one with "=", and writes back to entries that read back to itself.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/airplay/airplay_sender.h"
#include "core/cast/cast_device.h"
#include "platform/bonjour/txt_record.h"

namespace {

void check(bool condition) {
    if (!condition) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    size_t at = 0;
    auto takeString = [&] {
        const size_t declared = data[at++];
        const size_t length = std::min(declared, size - at);
        std::string text(reinterpret_cast<const char*>(data + at), length);
        at += length;
        return text;
    };
    const std::string instance = takeString();
    std::vector<std::string> entries;
    while (at < size) entries.push_back(takeString());

    const ondrel::TxtRecord txt = ondrel::txtFromEntries(entries);
    for (const auto& [key, value] : txt) check(!key.empty() && key.find('=') == std::string::npos);
    for (const std::string& entry : entries) {
        const size_t equals = entry.find('=');
        const std::string key = entry.substr(0, equals);
        if (key.empty()) continue;
        const auto found = txt.find(key);
        check(found != txt.end());
        // The first entry of a key is the one kept.
        for (const std::string& first : entries) {
            if (first.substr(0, first.find('=')) != key) continue;
            const size_t firstEquals = first.find('=');
            check(
                found->second ==
                (firstEquals == std::string::npos ? std::string() : first.substr(firstEquals + 1)));
            break;
        }
    }
    check(ondrel::txtFromEntries(ondrel::txtEntries(txt)) == txt);

    const auto cast = ondrel::CastDevice::from(instance, txt);
    const auto id = txt.find("id");
    check(cast.has_value() == (id != txt.end() && !id->second.empty()));
    if (cast) {
        check(cast->id == id->second);
        const auto status = txt.find("st");
        check(!cast->busyWith || (status != txt.end() && status->second == "1"));
    }

    ondrel::AirPlayReceiver receiver;
    receiver.id = receiver.name = instance;
    receiver.txt = txt;
    const bool apple = ondrel::AirPlaySender::isAppleModel(receiver);
    const bool pin = ondrel::AirPlaySender::wantsPIN(receiver);
    const bool leads = ondrel::AirPlaySender::leadsOwnGroup(receiver);
    (void)ondrel::AirPlaySender::followsReceiverClock(receiver);
    const auto pw = txt.find("pw");
    if (pw != txt.end() && (pw->second == "1" || pw->second == "true")) check(pin);
    check(!leads || apple);
    return 0;
}
