// kt-bench-make-legacy-zip OUT FILE...: an archive of FILEs imploded with
// an 8 K window and three trees, as the early archivers wrote them, for
// timing the implode decoder against other tools.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/legacy_zip_writer.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: kt-bench-make-legacy-zip OUT FILE...\n");
    return 64;
  }
  std::vector<kt::test::LegacyZipMember> members;
  for (int k = 2; k < argc; ++k) {
    std::ifstream in(argv[k], std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    kt::test::LegacyZipMember member;
    member.name = std::filesystem::path(argv[k]).filename().string();
    member.bytes = bytes.str();
    member.implodeFlags = kt::test::kImplode8kWindow | kt::test::kImplodeLiteralTree;
    members.push_back(std::move(member));
  }
  kt::test::WriteLegacyZip(argv[1], members);
  return 0;
}
