/* Where the image's payload starts and where the runtime's own note
 * sections are: both read from the ELF headers at the front of the image. */
#ifndef VORIX_ELF_PAYLOAD_H
#define VORIX_ELF_PAYLOAD_H

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Offset of the type marker in the ELF identification bytes and its value. */
#define IMAGE_MAGIC_OFFSET 8
#define IMAGE_MAGIC "AI\x02"
#define IMAGE_MAGIC_SIZE 3

/* Reads `size` bytes at `offset`; returns 0 when all were read. */
typedef int (*elf_reader)(void* ctx, uint64_t offset, void* buf, size_t size);

enum elf_payload_status {
  ELF_PAYLOAD_OK = 0,
  ELF_PAYLOAD_READ_ERROR,
  ELF_PAYLOAD_NOT_ELF,     /* no ELF magic */
  ELF_PAYLOAD_UNSUPPORTED, /* not 64-bit little-endian */
  ELF_PAYLOAD_BAD_HEADER,  /* sizes that cannot be right */
  ELF_PAYLOAD_NO_SECTION
};

/* The end of the ELF part: e_shoff + e_shentsize * e_shnum. */
enum elf_payload_status elf_payload_offset(elf_reader read, void* ctx, uint64_t* offset);

/* Whether the identification bytes carry the image type marker. */
int elf_has_image_magic(const unsigned char* ident, size_t size);

/* File offset and size of the section called `name`. */
enum elf_payload_status elf_find_section(elf_reader read, void* ctx, const char* name,
                                         uint64_t* offset, uint64_t* size);

/* An elf_reader over a file descriptor (ctx points to the int). */
int elf_read_fd(void* ctx, uint64_t offset, void* buf, size_t size);

const char* elf_payload_error(enum elf_payload_status status);

#ifdef __cplusplus
}
#endif

#endif
