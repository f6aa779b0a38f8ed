/* A Linux executable carrying its version the way the service does: a VS_FIXEDFILEINFO
   block, file version 5.6.7.8 (product version 9.9.9.9), in the section ".nuv_version". */
struct VsFixedFileInfo { unsigned int words[13]; };

__attribute__((section(".nuv_version"), used)) const struct VsFixedFileInfo version = {
    {0xFEEF04BDu, 0x00010000u, (5u << 16) | 6u, (7u << 16) | 8u, (9u << 16) | 9u, (9u << 16) | 9u,
     0x3Fu, 0u, 0x00040004u, 1u, 0u, 0u, 0u}};

void _start(void) {
  for (;;) {
  }
}
