// The built-in word sets' bytes, taken into the program by the assembler from the files the
// word-set build tool wrote (VIRETH_WORD_SET_DIR, set by the build).
#ifndef VIRETH_WORD_SET_DIR
#error "VIRETH_WORD_SET_DIR must name the folder of the generated word sets"
#endif

#define VIRETH_WORD_BLOB(name, file)                                   \
  __asm__(".section .rodata\n"                                         \
          ".global " #name "\n"                                        \
          ".global " #name "_end\n"                                    \
          ".balign 16\n" #name ":\n"                                   \
          ".incbin \"" VIRETH_WORD_SET_DIR "/" file "\"\n" #name "_end:\n" \
          ".byte 0\n"                                                  \
          ".previous\n");

VIRETH_WORD_BLOB(vireth_common_words, "common.vws")
VIRETH_WORD_BLOB(vireth_large_words, "large.vws")
VIRETH_WORD_BLOB(vireth_name_words, "names.vws")
