#pragma once
// Where this build put the programs a test starts, and the files of the
// source tree a test reads. The paths are those of one build folder, so they
// are kept out of the test files: CMake writes them into one small file per
// test program (cmake/build_paths.cmake), and the macros the test files use
// (KESTRIN_DECODE_BIN, KESTRIN_SIM_PATH, KESTRIN_ICON_PNG, ...) name the
// strings below, defined only for the programs that have them. A test file
// then compiles alike in every clone, and a compiler cache serves a clone in
// a new folder from another's.
namespace kestrin_test::build_paths {

extern const char* const decode_bin;
extern const char* const report_bin;
extern const char* const report_path;
extern const char* const sim_bin;
extern const char* const sim_path;
extern const char* const config_bin;
extern const char* const config_path;
extern const char* const ttff_bin;
extern const char* const ttff_path;
extern const char* const hub_bin;
extern const char* const icon_png;
extern const char* const source_dir;

}  // namespace kestrin_test::build_paths
