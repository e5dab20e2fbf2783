#include "tests/fuzz/fuzzer.h"

#include <filesystem>
#include <fstream>
#include <string>

/// Puts the seeds into the corpus folder, unless the last argument is a single input to repeat.
extern "C" int LLVMFuzzerInitialize(const int* argc, char*** argv) {
  const std::filesystem::path corpus = (*argv)[*argc - 1];
  if (is_regular_file(corpus) || corpus.string().starts_with('-')) return 0;
  create_directories(corpus);
  int number = 0;
  for (const karu::test::Bytes& seed : karu::test::Seeds()) {
    std::ofstream(corpus / ("seed" + std::to_string(++number)), std::ios::binary)
        << std::string(seed.begin(), seed.end());
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  karu::test::Fuzz({data, size});
  return 0;
}
