#pragma once
// The error of a process, pipe or runtime-folder operation: a sentence and the errno behind it.

#include <stdexcept>
#include <string>

namespace ondrel {

class ProcessError : public std::runtime_error {
  public:
    ProcessError(const std::string& what, int error) : std::runtime_error(what), error_(error) {}
    // The errno value, 0 when the failure was not a system call's.
    int error() const { return error_; }

  private:
    int error_;
};

}  // namespace ondrel
