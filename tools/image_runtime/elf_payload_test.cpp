/*
 * Checks the ELF parsing in two ways: against headers built in memory, and against a real runtime
 * binary named by an environment variable. The in-memory cases start from one valid header, spoil
 * a single field and feed the bytes through a bounds-checked reader. The binary is read through
 * elf_read_fd, which covers the descriptor reader and the section lookup as well.
 */
#include "elf_payload.h"

#include <elf.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Buffer {
  std::vector<unsigned char> bytes;
};

// The offset is compared first, so the subtraction after it cannot wrap when a read starts beyond
// the end.
int read_buffer(void* ctx, uint64_t offset, void* buf, size_t size) {
  auto* b = static_cast<Buffer*>(ctx);
  if (offset > b->bytes.size() || b->bytes.size() - offset < size) return -1;
  std::memcpy(buf, b->bytes.data() + offset, size);
  return 0;
}

Elf64_Ehdr good_header() {
  Elf64_Ehdr h{};
  std::memcpy(h.e_ident, ELFMAG, SELFMAG);
  h.e_ident[EI_CLASS] = ELFCLASS64;
  h.e_ident[EI_DATA] = ELFDATA2LSB;
  h.e_shoff = 4096;
  h.e_shentsize = sizeof(Elf64_Shdr);
  h.e_shnum = 10;
  return h;
}

// Holds the header and nothing after it. That is enough for elf_payload_offset, which computes the
// table's end from header fields without reading the table at 4096.
Buffer buffer_of(const Elf64_Ehdr& h) {
  Buffer b;
  b.bytes.resize(sizeof h);
  std::memcpy(b.bytes.data(), &h, sizeof h);
  return b;
}

// Each case changes one field of the good header. The good one ends at 4096 + 10 * 64 = 4736. In
// the overflow case the table needs 640 bytes but only 10 remain below UINT64_MAX.
TEST(ElfPayload, OffsetFromHeaders) {
  struct Case {
    const char* name;
    void (*change)(Elf64_Ehdr&);
    elf_payload_status status;
    uint64_t offset;
  };
  const Case cases[] = {
      {"good", [](Elf64_Ehdr&) {}, ELF_PAYLOAD_OK, 4096 + 10 * sizeof(Elf64_Shdr)},
      {"not ELF", [](Elf64_Ehdr& h) { h.e_ident[1] = 'X'; }, ELF_PAYLOAD_NOT_ELF, 0},
      {"32-bit", [](Elf64_Ehdr& h) { h.e_ident[EI_CLASS] = ELFCLASS32; }, ELF_PAYLOAD_UNSUPPORTED,
       0},
      {"big-endian", [](Elf64_Ehdr& h) { h.e_ident[EI_DATA] = ELFDATA2MSB; },
       ELF_PAYLOAD_UNSUPPORTED, 0},
      {"no sections", [](Elf64_Ehdr& h) { h.e_shnum = 0; }, ELF_PAYLOAD_BAD_HEADER, 0},
      {"odd entry size", [](Elf64_Ehdr& h) { h.e_shentsize = 12; }, ELF_PAYLOAD_BAD_HEADER, 0},
      {"offset overflows", [](Elf64_Ehdr& h) { h.e_shoff = UINT64_MAX - 10; },
       ELF_PAYLOAD_BAD_HEADER, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Elf64_Ehdr h = good_header();
    c.change(h);
    Buffer b = buffer_of(h);
    uint64_t offset = 0;
    EXPECT_EQ(elf_payload_offset(read_buffer, &b, &offset), c.status);
    if (c.status == ELF_PAYLOAD_OK) {
      EXPECT_EQ(offset, c.offset);
    }
  }
}

// 20 bytes are fewer than the 64 of an ELF64 header, so the first read already fails.
TEST(ElfPayload, ShortFileIsAReadError) {
  Buffer b = buffer_of(good_header());
  b.bytes.resize(20);
  uint64_t offset = 0;
  EXPECT_EQ(elf_payload_offset(read_buffer, &b, &offset), ELF_PAYLOAD_READ_ERROR);
}

// ELF magic followed by `rest`, NUL bytes included.
template <size_t N>
std::string ident(const char (&rest)[N]) {
  // N counts the literal's own terminator, which is left out so that the size check sees the
  // intended length.
  return std::string(ELFMAG) + std::string(rest, N - 1);
}

// The marker sits in bytes 8 to 10, so 11 bytes are the least that can pass. The "too short" case
// has 10, and the "not ELF" case carries a valid marker behind a wrong magic.
TEST(ElfPayload, ImageMagic) {
  const struct {
    const char* name;
    std::string ident;
    int has;
  } cases[] = {
      {"marked", ident("\2\1\1\0AI\2"), 1},
      {"type 1 marker", ident("\2\1\1\0AI\1"), 0},
      {"stripped padding", ident("\2\1\1\0\0\0\0"), 0},
      {"too short", ident("\2\1\1\0AI"), 0},
      {"not ELF",
       std::string("\x7f"
                   "ELG\2\1\1\0AI\2",
                   11),
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(
        elf_has_image_magic(reinterpret_cast<const unsigned char*>(c.ident.data()), c.ident.size()),
        c.has);
  }
}

// The built runtime itself: payload right at its end, marked, with both
// 1024-byte sections.
TEST(ElfPayload, BuiltRuntime) {
  const char* path = std::getenv("VORIX_IMAGE_RUNTIME");
  ASSERT_NE(path, nullptr);
  int fd = open(path, O_RDONLY);
  ASSERT_GE(fd, 0);
  struct stat st;
  ASSERT_EQ(fstat(fd, &st), 0);

  uint64_t offset = 0;
  ASSERT_EQ(elf_payload_offset(elf_read_fd, &fd, &offset), ELF_PAYLOAD_OK);
  EXPECT_EQ(offset, static_cast<uint64_t>(st.st_size));

  unsigned char ident[EI_NIDENT];
  ASSERT_EQ(elf_read_fd(&fd, 0, ident, sizeof ident), 0);
  EXPECT_TRUE(elf_has_image_magic(ident, sizeof ident));

  for (const char* name : {".upd_info", ".sha256_sig"}) {
    SCOPED_TRACE(name);
    uint64_t at = 0, size = 0;
    ASSERT_EQ(elf_find_section(elf_read_fd, &fd, name, &at, &size), ELF_PAYLOAD_OK);
    EXPECT_EQ(size, 1024u);
    // Both sections must lie inside the ELF part, before the place where the payload starts.
    EXPECT_LE(at + size, offset);
  }
  uint64_t at = 0, size = 0;
  EXPECT_EQ(elf_find_section(elf_read_fd, &fd, ".no_such", &at, &size), ELF_PAYLOAD_NO_SECTION);
  close(fd);
}

}  // namespace
