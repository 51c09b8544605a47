#pragma once

#include "hosts/tool/named_files.h"

namespace veldrim {

// What a command-line host does with files beside the services of the run.
class HostFiles {
 public:
  // From now on the run's list and target are the files that `files` names, where it names them.
  virtual void NameFiles(const NamedFiles& files) = 0;

 protected:
  ~HostFiles() = default;
};

}  // namespace veldrim
