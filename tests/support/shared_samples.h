// The third-party sample files some tests read (fixtures/, corpus/), which
// are never copied into the repository: where they lie, and what a test
// does where they are missing.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

namespace kt::test {

// The samples' folder: $KT_SHARED_DIR when set; else the first that exists
// of "shared" beside the checkout and /work/shared (the last when neither).
std::filesystem::path SharedSamples();

// KT_REQUIRE_SAMPLES=1 (as CI sets it) says the samples must be there: a
// test that would skip for want of one fails instead.
bool SamplesRequired();

}  // namespace kt::test

// Ends a test that lacks a sample: skipped, or failed where samples are
// required. message is streamed: KT_WITHOUT_SAMPLE("no " << file).
#define KT_WITHOUT_SAMPLE(message)                                                                    \
  do {                                                                                                \
    if (::kt::test::SamplesRequired()) GTEST_FAIL() << message << " (and KT_REQUIRE_SAMPLES is set)"; \
    GTEST_SKIP() << message;                                                                          \
  } while (0)
