/*
 * Parses the ELF64 header and section table through a caller-supplied reader, so the same code
 * works on a descriptor or a memory buffer. Both lookups go through read_header first, which
 * rejects a header they could not interpret, and they write their results only when they return
 * ELF_PAYLOAD_OK. One adds up where the section table ends, the other walks that table to match a
 * section by name.
 */
#define _GNU_SOURCE
#include "elf_payload.h"

#include <elf.h>
#include <errno.h>
#include <string.h>
#include <unistd.h>

/* The raw bytes are used as a host struct, so class and byte order must be settled before wider
   fields are read. The entry size must equal Elf64_Shdr because elf_find_section steps through the
   table in that unit. */
static enum elf_payload_status read_header(elf_reader read, void* ctx, Elf64_Ehdr* header) {
  if (read(ctx, 0, header, sizeof *header) != 0) return ELF_PAYLOAD_READ_ERROR;
  if (memcmp(header->e_ident, ELFMAG, SELFMAG) != 0) return ELF_PAYLOAD_NOT_ELF;
  if (header->e_ident[EI_CLASS] != ELFCLASS64 || header->e_ident[EI_DATA] != ELFDATA2LSB) {
    return ELF_PAYLOAD_UNSUPPORTED;
  }
  if (header->e_shnum == 0 || header->e_shentsize != sizeof(Elf64_Shdr)) {
    return ELF_PAYLOAD_BAD_HEADER;
  }
  return ELF_PAYLOAD_OK;
}

enum elf_payload_status elf_payload_offset(elf_reader read, void* ctx, uint64_t* offset) {
  Elf64_Ehdr header;
  enum elf_payload_status status = read_header(read, ctx, &header);
  if (status != ELF_PAYLOAD_OK) return status;
  uint64_t table = (uint64_t)header.e_shentsize * header.e_shnum;
  /* Compared by subtraction, so the sum below cannot wrap past 64 bits. */
  if (header.e_shoff > UINT64_MAX - table) return ELF_PAYLOAD_BAD_HEADER;
  *offset = header.e_shoff + table;
  return ELF_PAYLOAD_OK;
}

int elf_has_image_magic(const unsigned char* ident, size_t size) {
  return size >= IMAGE_MAGIC_OFFSET + IMAGE_MAGIC_SIZE && memcmp(ident, ELFMAG, SELFMAG) == 0 &&
         memcmp(ident + IMAGE_MAGIC_OFFSET, IMAGE_MAGIC, IMAGE_MAGIC_SIZE) == 0;
}

enum elf_payload_status elf_find_section(elf_reader read, void* ctx, const char* name,
                                         uint64_t* offset, uint64_t* size) {
  Elf64_Ehdr header;
  enum elf_payload_status status = read_header(read, ctx, &header);
  if (status != ELF_PAYLOAD_OK) return status;
  if (header.e_shstrndx == SHN_UNDEF || header.e_shstrndx >= header.e_shnum) {
    return ELF_PAYLOAD_BAD_HEADER;
  }
  Elf64_Shdr names;
  if (read(ctx, header.e_shoff + (uint64_t)header.e_shstrndx * sizeof names, &names,
           sizeof names) != 0) {
    return ELF_PAYLOAD_READ_ERROR;
  }
  /* The terminating NUL takes part in the comparison: ".upd_info" asks for 10 bytes and does not
     match a longer name that starts with it. */
  size_t want = strlen(name) + 1;
  char found[64];
  if (want > sizeof found) return ELF_PAYLOAD_NO_SECTION;

  for (uint16_t i = 0; i < header.e_shnum; i++) {
    Elf64_Shdr section;
    if (read(ctx, header.e_shoff + (uint64_t)i * sizeof section, &section, sizeof section) != 0) {
      return ELF_PAYLOAD_READ_ERROR;
    }
    /* A name that would run past the string table cannot match: in a table of 100 bytes, offset 95
       leaves 5, too few for 10. */
    if (section.sh_name >= names.sh_size || names.sh_size - section.sh_name < want) continue;
    if (read(ctx, names.sh_offset + section.sh_name, found, want) != 0) {
      return ELF_PAYLOAD_READ_ERROR;
    }
    if (memcmp(found, name, want) == 0) {
      *offset = section.sh_offset;
      *size = section.sh_size;
      return ELF_PAYLOAD_OK;
    }
  }
  return ELF_PAYLOAD_NO_SECTION;
}

int elf_read_fd(void* ctx, uint64_t offset, void* buf, size_t size) {
  int fd = *(int*)ctx;
  char* p = buf;
  while (size > 0) {
    ssize_t n = pread(fd, p, size, (off_t)offset);
    if (n < 0 && errno == EINTR) continue;
    /* End of file counts as failure too, since a reader must deliver all the bytes or report an
       error. */
    if (n <= 0) return -1;
    p += n;
    size -= (size_t)n;
    offset += (uint64_t)n;
  }
  return 0;
}

const char* elf_payload_error(enum elf_payload_status status) {
  static const char* const texts[] = {
      [ELF_PAYLOAD_OK] = "no error",
      [ELF_PAYLOAD_READ_ERROR] = "cannot read the file",
      [ELF_PAYLOAD_NOT_ELF] = "not an ELF file",
      [ELF_PAYLOAD_UNSUPPORTED] = "not a 64-bit little-endian ELF file",
      [ELF_PAYLOAD_BAD_HEADER] = "damaged ELF header",
      [ELF_PAYLOAD_NO_SECTION] = "no such section",
  };
  return texts[status];
}
