r#type r"raw" r#"raw # "quoted""# br"bytes" cr#"c"# b"\x7f\n" c"nul\0" b'\x00' '\u{1F600}' "line \
  continued"