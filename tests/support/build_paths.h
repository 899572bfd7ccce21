#pragma once

// Paths of this build that tests need when they run: the programs they start
// as other processes, files of the source tree and the artefacts folder.
// They are written into one generated source of the test support
// (build_paths.cpp in the build folder) and never into the command line of a
// test source, so that the tests compile to the same objects in every
// checkout of the project and a compiler cache serves one clone's objects to
// another.

namespace vrd::test {

// The path this build gave `name`. A name without a path in this build (a
// helper program that the build leaves out) ends the process with a message:
// a test that needs it cannot run.
const char* BuildPath(const char* name);

}  // namespace vrd::test

// The folder screenshots and other review material go to.
#define VRD_ARTIFACTS_DIR ::vrd::test::BuildPath("VRD_ARTIFACTS_DIR")
// The project's source folder.
#define VRD_SOURCE_DIR ::vrd::test::BuildPath("VRD_SOURCE_DIR")
#define QUARVEL_SOURCE_DIR VRD_SOURCE_DIR
// Programs the tests start.
#define VRDTOOL_PATH ::vrd::test::BuildPath("VRDTOOL_PATH")
#define QUARVEL_PATH ::vrd::test::BuildPath("QUARVEL_PATH")
#define LOCK_HELPER_PATH ::vrd::test::BuildPath("LOCK_HELPER_PATH")
#define ENGINE_HELPER_PATH ::vrd::test::BuildPath("ENGINE_HELPER_PATH")
#define ACCESS_HELPER_PATH ::vrd::test::BuildPath("ACCESS_HELPER_PATH")
#define FIXED_CLOCK_TOOL_PATH ::vrd::test::BuildPath("FIXED_CLOCK_TOOL_PATH")
// Fixtures of the source tree.
#define GOLDEN_DIR ::vrd::test::BuildPath("GOLDEN_DIR")
#define HOTEL_SCHEMA_GOLDEN ::vrd::test::BuildPath("HOTEL_SCHEMA_GOLDEN")
#define SLT_SAMPLE ::vrd::test::BuildPath("SLT_SAMPLE")
#define SLT_BINDING ::vrd::test::BuildPath("SLT_BINDING")
