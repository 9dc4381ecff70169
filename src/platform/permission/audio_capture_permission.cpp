#include "platform/permission/audio_capture_permission.h"

#include <atomic>
#include <utility>

#include "platform/dispatch/dispatch.h"

namespace ondrel {

namespace {

// Nothing on this system guards the capture of other programs' sound.
class NoPermissionNeeded final : public CapturePermissionSource {
  public:
    AudioCapturePermission::Status status() override {
        return AudioCapturePermission::Status::granted;
    }
    void request(std::function<void(bool)> answer) override { answer(true); }
};

NoPermissionNeeded& systemSource() {
    static NoPermissionNeeded source;
    return source;
}

std::atomic<CapturePermissionSource*> installed{nullptr};

CapturePermissionSource& source() {
    CapturePermissionSource* s = installed.load();
    return s ? *s : systemSource();
}

}  // namespace

namespace AudioCapturePermission {

const char* text(Status status) {
    switch (status) {
        case Status::granted:
            return "granted";
        case Status::denied:
            return "denied";
        case Status::unknown:
            break;
    }
    return "unknown";
}

Status status() {
    return source().status();
}

void request(std::function<void(bool granted)> completion) {
    // The answer may come at once or on another thread; the caller always hears it later, on
    // the main queue.
    auto shared = std::make_shared<std::function<void(bool)>>(std::move(completion));
    auto answered = std::make_shared<std::atomic<bool>>(false);
    source().request([shared, answered](bool granted) {
        if (answered->exchange(true)) return;
        mainQueue().async([shared, granted] {
            if (*shared) (*shared)(granted);
        });
    });
}

}  // namespace AudioCapturePermission

void setCapturePermissionSource(CapturePermissionSource* source) {
    installed.store(source);
}

void ScriptedCapturePermission::request(std::function<void(bool granted)> answer) {
    ++requests;
    if (grantOnRequest) current = AudioCapturePermission::Status::granted;
    answer(grantOnRequest);
}

ScopedCapturePermission::ScopedCapturePermission(CapturePermissionSource& source)
    : previous_(installed.load()) {
    setCapturePermissionSource(&source);
}

ScopedCapturePermission::~ScopedCapturePermission() {
    setCapturePermissionSource(previous_);
}

}  // namespace ondrel
