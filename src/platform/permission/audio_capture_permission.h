#pragma once
// The permission to capture other programs' sound, which the per-app mixer needs before it
// changes how an application is heard. This system has no such permission: every program's
// streams are the user's to set, so the answer is always "granted". Tests install a scripted
// source to reach the other states.
//
// Thread: `status` from any thread; `request` from the main thread, its completion always on
// the main queue, exactly once, after `request` has returned.

#include <functional>

namespace ondrel {

namespace AudioCapturePermission {

enum class Status { granted, denied, unknown };

// "granted", "denied", "unknown" (for log lines).
const char* text(Status status);

// The permission as it stands now (asked afresh on every read).
Status status();
// Asks for the permission; `completion` gets true when it was granted.
void request(std::function<void(bool granted)> completion);

}  // namespace AudioCapturePermission

// Where the answers come from.
class CapturePermissionSource {
  public:
    virtual ~CapturePermissionSource() = default;
    virtual AudioCapturePermission::Status status() = 0;
    // Calls `answer` once, on any thread, now or later.
    virtual void request(std::function<void(bool granted)> answer) = 0;
};

// Installs a source (nullptr restores this system's own, which always grants).
void setCapturePermissionSource(CapturePermissionSource* source);

// A source whose answers the test sets. A request answers `grantOnRequest` and, when true,
// makes the status `granted`.
class ScriptedCapturePermission final : public CapturePermissionSource {
  public:
    AudioCapturePermission::Status current = AudioCapturePermission::Status::unknown;
    bool grantOnRequest = false;
    int requests = 0;

    AudioCapturePermission::Status status() override { return current; }
    void request(std::function<void(bool granted)> answer) override;
};

// Installs a source for the life of a scope and puts the previous one back.
class ScopedCapturePermission {
  public:
    explicit ScopedCapturePermission(CapturePermissionSource& source);
    ~ScopedCapturePermission();
    ScopedCapturePermission(const ScopedCapturePermission&) = delete;
    ScopedCapturePermission& operator=(const ScopedCapturePermission&) = delete;

  private:
    CapturePermissionSource* previous_;
};

}  // namespace ondrel
