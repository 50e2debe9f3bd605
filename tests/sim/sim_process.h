#pragma once
// kestrin_sim run as a separate process, the way a user starts it.
#include "tests/common/build_paths.h"
#include "tests/common/program_process.h"

namespace kestrin_test {

#ifdef KESTRIN_SIM_PATH
class SimProcess : public ProgramProcess {
  public:
    explicit SimProcess(const QStringList& args)
        : ProgramProcess(QString::fromUtf8(KESTRIN_SIM_PATH), args) {}
};
#endif

}  // namespace kestrin_test
