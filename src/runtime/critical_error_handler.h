#pragma once

#include <cstdint>
#include <optional>

#include "platform/dos_services.h"
#include "runtime/run_time.h"

namespace veldrim {

// Answers the critical-error interrupt for the whole run. It never asks DOS to retry or fail: it
// raises the matching run-time error in place of the call that met the failure. It returns,
// answering "ignore", only for a failure met while it resets the disks.
class CriticalErrorHandler {
 public:
  // REQUIRES: the run time outlives the handler.
  explicit CriticalErrorHandler(RunTime& run_time) : run_time_(run_time) {}
  CriticalErrorHandler(const CriticalErrorHandler&) = delete;
  CriticalErrorHandler& operator=(const CriticalErrorHandler&) = delete;

  // What start-up installs in the critical-error vector.
  CriticalErrorVector vector() { return {&Enter, this}; }

  // While it lives, a critical error in the close of a handle that the file layer has just
  // created closes that handle once more: the create-then-open sequence leaves nothing open.
  class CreatedHandleClose {
   public:
    // REQUIRES: no other CreatedHandleClose of this handler lives.
    CreatedHandleClose(CriticalErrorHandler& handler, uint16_t handle) : handler_(handler) {
      handler_.created_handle_ = handle;
    }
    CreatedHandleClose(const CreatedHandleClose&) = delete;
    CreatedHandleClose& operator=(const CreatedHandleClose&) = delete;
    ~CreatedHandleClose() { handler_.created_handle_.reset(); }

   private:
    CriticalErrorHandler& handler_;
  };

 private:
  static void Enter(void* context, uint8_t error_code, CriticalDevice device);
  void Handle(uint8_t error_code, CriticalDevice device);

  RunTime& run_time_;
  bool resetting_disks_ = false;
  // The handle whose close is under way, while a CreatedHandleClose lives and the handler has not
  // closed it yet.
  std::optional<uint16_t> created_handle_;
};

}  // namespace veldrim
