/* Section layout of a launcher image for GNU ld (pei-x86-64).
   The packer writes a launcher by growing .rdata at its end, where the
   attached-data array lies, so .rdata comes after every section that code
   or the loader addresses; only .rsrc and .reloc, which the packer writes
   and moves itself, follow it. The symbols are the ones the MinGW-w64 C
   runtime's start-up looks for. */
OUTPUT_FORMAT(pei-x86-64)
SECTIONS
{
  . = SIZEOF_HEADERS;
  . = ALIGN(__section_alignment__);
  .text __image_base__ + __section_alignment__ :
  {
    KEEP (*(SORT_NONE(.init)))
    *(.text) *(SORT(.text$*)) *(.text.*)
    . = ALIGN(8);
    /* Constructor and destructor lists, each framed by -1 and 0. */
    ___CTOR_LIST__ = .; __CTOR_LIST__ = .;
    LONG (-1); LONG (-1);
    KEEP (*(.ctors)) KEEP (*(.ctor)) KEEP (*(SORT_BY_NAME(.ctors.*)))
    LONG (0); LONG (0);
    ___DTOR_LIST__ = .; __DTOR_LIST__ = .;
    LONG (-1); LONG (-1);
    KEEP (*(.dtors)) KEEP (*(.dtor)) KEEP (*(SORT_BY_NAME(.dtors.*)))
    LONG (0); LONG (0);
    KEEP (*(SORT_NONE(.fini)))
    *(.gcc_exc)
    PROVIDE (etext = .);
    KEEP (*(.gcc_except_table))
  }
  .data BLOCK(__section_alignment__) :
  {
    __data_start__ = .;
    *(.data) *(.data2) *(SORT(.data$*))
    KEEP (*(.jcr))
    __data_end__ = .;
  }
  .eh_frame BLOCK(__section_alignment__) : { KEEP (*(.eh_frame*)) }
  .pdata BLOCK(__section_alignment__) : { KEEP (*(.pdata*)) }
  .xdata BLOCK(__section_alignment__) : { KEEP (*(.xdata*)) }
  .bss BLOCK(__section_alignment__) :
  {
    __bss_start__ = .;
    *(.bss) *(COMMON)
    __bss_end__ = .;
  }
  .edata BLOCK(__section_alignment__) : { *(.edata) }
  /DISCARD/ : { *(.debug$S) *(.debug$T) *(.debug$F) *(.drectve) *(.note.GNU-stack) *(.gnu.lto_*) }
  .idata BLOCK(__section_alignment__) :
  {
    KEEP (SORT(*)(.idata$2))
    KEEP (SORT(*)(.idata$3))
    /* The empty descriptor that ends the import list. */
    LONG (0); LONG (0); LONG (0); LONG (0); LONG (0);
    . = ALIGN(8);
    KEEP (SORT(*)(.idata$4))
    __IAT_start__ = .;
    SORT(*)(.idata$5)
    __IAT_end__ = .;
    KEEP (SORT(*)(.idata$6))
    KEEP (SORT(*)(.idata$7))
  }
  .CRT BLOCK(__section_alignment__) :
  {
    ___crt_xc_start__ = .; KEEP (*(SORT(.CRT$XC*))) ___crt_xc_end__ = .;
    ___crt_xi_start__ = .; KEEP (*(SORT(.CRT$XI*))) ___crt_xi_end__ = .;
    ___crt_xl_start__ = .; KEEP (*(SORT(.CRT$XL*)))
    ___crt_xp_start__ = .; KEEP (*(SORT(.CRT$XP*))) ___crt_xp_end__ = .;
    ___crt_xt_start__ = .; KEEP (*(SORT(.CRT$XT*))) ___crt_xt_end__ = .;
  }
  .tls BLOCK(__section_alignment__) :
  {
    ___tls_start__ = .;
    KEEP (*(.tls$AAA)) KEEP (*(.tls)) KEEP (*(.tls$)) KEEP (*(SORT(.tls$*))) KEEP (*(.tls$ZZZ))
    ___tls_end__ = .;
  }
  PROVIDE (end = .); PROVIDE (_end = .); __end__ = .;
  .rdata BLOCK(__section_alignment__) :
  {
    *(.rdata) *(SORT(.rdata$*))
    . = ALIGN(4);
    __rt_psrelocs_start = .;
    KEEP (*(.rdata_runtime_pseudo_reloc))
    __rt_psrelocs_end = .;
    /* The launcher's constants, the attached-data array last. */
    . = ALIGN(16);
    KEEP (*(.quarlo))
  }
  __rt_psrelocs_size = __rt_psrelocs_end - __rt_psrelocs_start;
  ___RUNTIME_PSEUDO_RELOC_LIST_END__ = __rt_psrelocs_end;
  __RUNTIME_PSEUDO_RELOC_LIST_END__ = __rt_psrelocs_end;
  ___RUNTIME_PSEUDO_RELOC_LIST__ = __rt_psrelocs_start;
  __RUNTIME_PSEUDO_RELOC_LIST__ = __rt_psrelocs_start;
  .rsrc BLOCK(__section_alignment__) : SUBALIGN(4) { KEEP (*(.rsrc)) KEEP (*(.rsrc$*)) }
  .reloc BLOCK(__section_alignment__) : { *(.reloc) }
}
