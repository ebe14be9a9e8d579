//! The Rust half of the bridge: flattens the input streams into the byte
//! format that the C++ library reads, calls it, and rebuilds the tokens it
//! returns. The layout is described in ARCHITECTURE.md ("Bridge format").
//!
//! Spans cannot cross the boundary, so each call keeps a table of the real
//! spans: id 0 is the call site, id 1 the mixed site, and every input token
//! (for a group: the whole group, its opening and its closing delimiter)
//! gets the next id. The C++ side hands ids back; an id it did not get from
//! this table means the call site.

use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};
use std::fmt;
use std::os::raw::{c_char, c_int};
use std::str::FromStr;

const TAG_GROUP: u8 = 0;
const TAG_IDENT: u8 = 1;
const TAG_PUNCT: u8 = 2;
const TAG_LITERAL: u8 = 3;
/// Output only: a run of call-site tokens as Rust source text.
const TAG_TEXT: u8 = 4;
const TAG_END: u8 = 0xFF;

const STATUS_TOKENS: u8 = 0;
const STATUS_FATAL: u8 = 1;

/// Deeper output than this is refused rather than risk the stack; the C++
/// side refuses input nested more than 512 groups deep, so its output never
/// comes near this.
const MAX_OUTPUT_DEPTH: usize = 4096;

extern "C" {
    fn vorn_expand(
        macro_name: *const c_char,
        macro_len: usize,
        input: *const u8,
        input_len: usize,
        output: *mut *mut u8,
        output_len: *mut usize,
    ) -> c_int;
    fn vorn_free(output: *mut u8, output_len: usize);
}

/// Runs the C++ entry `name` on the given streams (one for a function-like
/// or derive macro; the arguments and the item for an attribute macro).
pub fn expand<const N: usize>(name: &str, streams: [TokenStream; N]) -> TokenStream {
    let mut encoder = Encoder::new();
    encoder.u32(N as u32);
    for stream in streams {
        encoder.stream(stream);
    }
    let output = call(name, encoder.bytes());
    let spans = encoder.spans;
    let data = output.bytes();
    match data.first().copied() {
        Some(STATUS_TOKENS) => {
            let mut decoder = Decoder {
                bytes: data,
                pos: 1,
                spans: &spans,
            };
            let stream = decoder.stream(0);
            if decoder.pos != data.len() {
                decoder.malformed("trailing bytes after the stream");
            }
            stream
        }
        Some(STATUS_FATAL) => {
            let mut decoder = Decoder {
                bytes: data,
                pos: 1,
                spans: &spans,
            };
            let message = decoder.text("fatal message");
            let message = String::from_utf8_lossy(message).into_owned();
            drop(output);
            panic!("{}", message);
        }
        Some(status) => panic!("vorn-macros: the C++ library returned the unknown status {status}"),
        None => panic!("vorn-macros: the C++ library returned an empty output buffer"),
    }
}

/// An output buffer owned by the C++ library, released when dropped (also
/// while a panic unwinds).
struct Output {
    ptr: *mut u8,
    len: usize,
    /// A replayed buffer, which the process keeps.
    #[cfg(feature = "bench-replay")]
    replayed: bool,
}

impl Output {
    fn bytes(&self) -> &[u8] {
        if self.ptr.is_null() || self.len == 0 {
            &[]
        } else {
            // SAFETY: vorn_expand returned 0, so ptr points to len initialised
            // bytes that stay valid until vorn_free (a replayed buffer's, for
            // the rest of the process).
            unsafe { std::slice::from_raw_parts(self.ptr, self.len) }
        }
    }
}

impl Drop for Output {
    fn drop(&mut self) {
        #[cfg(feature = "bench-replay")]
        if self.replayed {
            return;
        }
        if !self.ptr.is_null() {
            // SAFETY: ptr came from vorn_expand and is freed exactly once.
            unsafe { vorn_free(self.ptr, self.len) }
        }
    }
}

fn call(name: &str, input: &[u8]) -> Output {
    #[cfg(feature = "bench-replay")]
    if let Some(output) = replay::call(name, input) {
        return output;
    }
    call_library(name, input)
}

fn call_library(name: &str, input: &[u8]) -> Output {
    let mut ptr: *mut u8 = std::ptr::null_mut();
    let mut len: usize = 0;
    // SAFETY: the name and input pointers are valid for their lengths during
    // the call, and the two output pointers point at live locals. The C++
    // side catches everything, so nothing unwinds across this call.
    let rc = unsafe {
        vorn_expand(
            name.as_ptr().cast(),
            name.len(),
            input.as_ptr(),
            input.len(),
            &mut ptr,
            &mut len,
        )
    };
    let output = Output {
        ptr,
        len,
        #[cfg(feature = "bench-replay")]
        replayed: false,
    };
    if rc != 0 {
        panic!("vorn-macros: the C++ library failed to produce any output for `{name}` (code {rc}; out of memory?)");
    }
    output
}

struct Encoder {
    /// The bytes written are `buf[..len]`; the rest is room, zero-filled.
    buf: Box<[u8]>,
    len: usize,
    spans: Vec<Span>,
}

// The Rust half runs unoptimised in users' debug builds, where every call
// into std or proc_macro is a real call, with its debug assertions: the
// encoder writes records into a boxed byte slice by plain indexing (no
// `Vec` method per record), computes little-endian bytes with shifts, and
// sizes its buffers once up front. Its small helpers are `inline(always)`,
// which holds in unoptimised builds too.
impl Encoder {
    fn new() -> Self {
        let mut spans = Vec::with_capacity(64);
        spans.push(Span::call_site());
        spans.push(Span::mixed_site());
        Encoder {
            buf: vec![0; 1024].into_boxed_slice(),
            len: 0,
            spans,
        }
    }

    /// The bytes written so far.
    fn bytes(&self) -> &[u8] {
        &self.buf[..self.len]
    }

    /// Makes room for `n` more bytes and gives where they go; the record
    /// written there is committed by setting `len` past it.
    #[inline(always)]
    fn room(&mut self, n: usize) -> usize {
        make_room(&mut self.buf, self.len, n)
    }

    #[inline(always)]
    fn u8(&mut self, v: u8) {
        let at = self.room(1);
        self.buf[at] = v;
        self.len = at + 1;
    }

    #[inline(always)]
    fn u32(&mut self, v: u32) {
        let at = self.room(4);
        put_u32(&mut self.buf, at, v);
        self.len = at + 4;
    }

    /// Records `span` in the table and gives its id.
    #[inline(always)]
    fn span(&mut self, span: Span) -> u32 {
        let id = self.spans.len();
        if id > u32::MAX as usize {
            panic!("vorn-macros: the macro input has too many tokens")
        }
        self.spans.push(span);
        id as u32
    }

    fn stream(&mut self, stream: TokenStream) {
        for tree in stream {
            self.tree(tree);
        }
        self.u8(TAG_END);
    }

    fn tree(&mut self, tree: TokenTree) {
        match tree {
            TokenTree::Group(g) => {
                self.group_header(&g);
                self.stream(g.stream());
            }
            TokenTree::Ident(i) => self.ident(i),
            TokenTree::Punct(p) => self.punct(p),
            TokenTree::Literal(l) => self.literal(l),
        }
    }

    // Each kind of token but a group is written by a function of its own,
    // so that the frame of the recursion through groups (`stream`, `tree`)
    // stays small in an unoptimised build, where every local of every
    // inlined helper has a stack slot of its own.

    /// A group's record up to its contents.
    fn group_header(&mut self, g: &Group) {
        let delimiter = match g.delimiter() {
            Delimiter::Parenthesis => 0,
            Delimiter::Brace => 1,
            Delimiter::Bracket => 2,
            Delimiter::None => 3,
        };
        let span = self.span(g.span());
        let open = self.span(g.span_open());
        let close = self.span(g.span_close());
        let at = self.room(14);
        let b = &mut self.buf;
        b[at] = TAG_GROUP;
        b[at + 1] = delimiter;
        put_u32(b, at + 2, span);
        put_u32(b, at + 6, open);
        put_u32(b, at + 10, close);
        self.len = at + 14;
    }

    fn ident(&mut self, i: Ident) {
        let span = self.span(i.span());
        // The identifier prints straight into the buffer, after its
        // record's fixed fields: through a `String`, each piece went through
        // `push_str`, a chain of calls with their checks unoptimised, and
        // was then copied again.
        let at = self.room(10);
        let start = at + 10;
        let mut sink = Sink {
            buf: &mut self.buf,
            len: start,
        };
        if let Err(_) = fmt::write(&mut sink, format_args!("{i}")) {
            panic!("vorn-macros: an identifier of the input did not print");
        }
        let mut end = sink.len;
        let b = &mut self.buf;
        // A raw identifier prints as `r#name`; the record holds the name.
        let raw = end - start >= 2 && b[start] == b'r' && b[start + 1] == b'#';
        if raw {
            let mut k = start;
            while k + 2 < end {
                b[k] = b[k + 2];
                k += 1;
            }
            end -= 2;
        }
        let n = end - start;
        if n > u32::MAX as usize {
            panic!("vorn-macros: a token of {n} bytes is too long to expand")
        }
        b[at] = TAG_IDENT;
        put_u32(b, at + 1, span);
        b[at + 5] = raw as u8;
        put_u32(b, at + 6, n as u32);
        self.len = end;
    }

    fn punct(&mut self, p: Punct) {
        let span = self.span(p.span());
        let spacing = match p.spacing() {
            Spacing::Alone => 0,
            Spacing::Joint => 1,
        };
        let at = self.room(7);
        let b = &mut self.buf;
        b[at] = TAG_PUNCT;
        put_u32(b, at + 1, span);
        // Punctuation is always one ASCII character.
        b[at + 5] = p.as_char() as u8;
        b[at + 6] = spacing;
        self.len = at + 7;
    }

    fn literal(&mut self, l: Literal) {
        let span = self.span(l.span());
        // Printed straight into the buffer, as an identifier is (rather
        // than into a new `String` per literal, copied again).
        let at = self.room(9);
        let start = at + 9;
        let mut sink = Sink {
            buf: &mut self.buf,
            len: start,
        };
        if let Err(_) = fmt::write(&mut sink, format_args!("{l}")) {
            panic!("vorn-macros: a literal of the input did not print");
        }
        let end = sink.len;
        let n = end - start;
        if n > u32::MAX as usize {
            panic!("vorn-macros: a token of {n} bytes is too long to expand")
        }
        let b = &mut self.buf;
        b[at] = TAG_LITERAL;
        put_u32(b, at + 1, span);
        put_u32(b, at + 5, n as u32);
        self.len = end;
    }
}

/// Makes room in `buf`, of which `len` bytes are written, for `n` more;
/// gives where they go.
#[inline(always)]
fn make_room(buf: &mut Box<[u8]>, len: usize, n: usize) -> usize {
    if buf.len() - len < n {
        grow(buf, len + n);
    }
    len
}

fn grow(buf: &mut Box<[u8]>, need: usize) {
    let mut v = std::mem::take(buf).into_vec();
    let size = std::cmp::max(v.len() * 2, need);
    v.resize(size, 0);
    *buf = v.into_boxed_slice();
}

/// Writes `v` little-endian at `at`, by shifts into a pattern over the
/// four bytes. (A range of a mutable slice is a call unoptimised, unlike one
/// of a shared slice, but measured no dearer than four checked indexings.)
#[inline(always)]
fn put_u32(b: &mut [u8], at: usize, v: u32) {
    if let [b0, b1, b2, b3] = &mut b[at..at + 4] {
        *b0 = v as u8;
        *b1 = (v >> 8) as u8;
        *b2 = (v >> 16) as u8;
        *b3 = (v >> 24) as u8;
    }
}

/// Reads a little-endian `u32` at `at`, through a pattern over the four
/// bytes: one range check, where four indexings are four bounds checks, each
/// with an overflow check, unoptimised.
#[inline(always)]
fn le32(b: &[u8], at: usize) -> u32 {
    match b[at..at + 4] {
        [b0, b1, b2, b3] => (b0 as u32) | (b1 as u32) << 8 | (b2 as u32) << 16 | (b3 as u32) << 24,
        _ => unreachable!(),
    }
}

/// Copies `s` to `at`. (Measured: `copy_from_slice`, one call with its
/// checks, costs less unoptimised than a byte loop, whose every byte pays
/// two bounds checks and an overflow check, even for identifiers of a few
/// bytes.)
#[inline(always)]
fn put_bytes(b: &mut [u8], at: usize, s: &[u8]) {
    b[at..at + s.len()].copy_from_slice(s);
}

/// Appends what is printed to it to the encoder's buffer, `buf[..len]`
/// being written.
struct Sink<'e> {
    buf: &'e mut Box<[u8]>,
    len: usize,
}

impl fmt::Write for Sink<'_> {
    fn write_str(&mut self, s: &str) -> fmt::Result {
        // (A slice's length is built in; a `str`'s is a call unoptimised.)
        let s = s.as_bytes();
        let at = make_room(self.buf, self.len, s.len());
        put_bytes(self.buf, at, s);
        self.len = at + s.len();
        Ok(())
    }
}

struct Decoder<'a> {
    bytes: &'a [u8],
    pos: usize,
    spans: &'a [Span],
}

impl<'a> Decoder<'a> {
    fn malformed(&self, what: &str) -> ! {
        panic!(
            "vorn-macros: malformed expansion output from the C++ library at byte {}: {}",
            self.pos, what
        )
    }

    #[inline(always)]
    fn u8(&mut self, what: &str) -> u8 {
        if self.pos < self.bytes.len() {
            let b = self.bytes[self.pos];
            self.pos += 1;
            b
        } else {
            self.malformed(&format!("truncated {what}"))
        }
    }

    #[inline(always)]
    fn u32(&mut self, what: &str) -> u32 {
        if self.bytes.len() - self.pos >= 4 {
            let p = self.pos;
            self.pos += 4;
            le32(self.bytes, p)
        } else {
            self.malformed(&format!("truncated {what}"))
        }
    }

    #[inline(always)]
    fn text(&mut self, what: &str) -> &'a [u8] {
        let len = self.u32(what) as usize;
        if len <= self.bytes.len() - self.pos {
            let s = &self.bytes[self.pos..self.pos + len];
            self.pos += len;
            s
        } else {
            self.malformed(&format!("{what} of {len} bytes runs past the end"))
        }
    }

    #[inline(always)]
    fn str(&mut self, what: &str) -> &'a str {
        let bytes = self.text(what);
        match std::str::from_utf8(bytes) {
            Ok(s) => s,
            Err(_) => self.malformed(&format!("{what} is not UTF-8")),
        }
    }

    #[inline(always)]
    fn resolve(&self, id: u32) -> Span {
        // Indexing is built in; `get` is a call unoptimised.
        let id = id as usize;
        if id < self.spans.len() {
            self.spans[id]
        } else {
            Span::call_site()
        }
    }

    /// The tag of the next record, not consumed.
    #[inline(always)]
    fn peek_tag(&self) -> u8 {
        if self.pos < self.bytes.len() {
            self.bytes[self.pos]
        } else {
            self.malformed("truncated token tag")
        }
    }

    /// Reads a stream up to its END tag and builds it, checking every field.
    /// Runs of call-site tokens arrive as finished text, which the compiler
    /// lexes in one call (its tokens get the call-site span, as those
    /// tokens should); every other token is built on its own. The trees
    /// between two runs are handed over together, as the compiler reads them
    /// (no list of our own in between), appended to the run before them, and
    /// the pieces joined once.
    fn stream(&mut self, depth: usize) -> TokenStream {
        // The piece being built is kept out of the list of those before it:
        // trees are appended to it without a `last_mut` (two calls
        // unoptimised) per batch, and a stream of one piece needs no list.
        let mut done: Vec<TokenStream> = Vec::new();
        let mut current: Option<TokenStream> = None;
        loop {
            match self.peek_tag() {
                TAG_END => {
                    self.pos += 1;
                    break;
                }
                TAG_TEXT => {
                    self.pos += 1;
                    let run = self.text_run();
                    let previous = current;
                    current = Some(run);
                    if let Some(piece) = previous {
                        done.push(piece);
                    }
                }
                _ => {
                    // Appended to the run before them (ours alone, so
                    // nothing is copied, and a stream of a run and its
                    // trees then needs no joining), else a piece of their own.
                    let trees = Trees {
                        decoder: &mut *self,
                        depth,
                    };
                    match &mut current {
                        Some(piece) => piece.extend(trees),
                        None => current = Some(trees.collect()),
                    }
                }
            }
        }
        // (No current piece, no pieces before it either.)
        let Some(last) = current else {
            return TokenStream::new();
        };
        if done.is_empty() {
            return last;
        }
        done.push(last);
        // The others are appended to the first piece (ours alone), which
        // is then not copied.
        let mut pieces = done.into_iter();
        let mut stream = match pieces.next() {
            Some(first) => first,
            None => return TokenStream::new(),
        };
        stream.extend(pieces);
        stream
    }

    /// Reads one record of a token other than a text run and builds it.
    /// `tag` is the record's tag, already peeked (and so known to be
    /// there): read again, it would cost another checked read.
    fn tree(&mut self, tag: u8, depth: usize) -> TokenTree {
        self.pos += 1;
        match tag {
            TAG_GROUP => {
                if depth >= MAX_OUTPUT_DEPTH {
                    self.malformed("groups nested too deeply");
                }
                let (delimiter, span) = self.group_header();
                let inner = self.stream(depth + 1);
                let mut group = Group::new(delimiter, inner);
                group.set_span(self.resolve(span));
                TokenTree::Group(group)
            }
            TAG_IDENT => self.ident(),
            TAG_PUNCT => self.punct(),
            TAG_LITERAL => self.literal(),
            tag => self.bad("bad token tag", tag),
        }
    }

    // Each kind of record but a group is read by a function of its own, so
    // that the frame of the recursion through groups (`stream`, `tree`)
    // stays small in an unoptimised build, where every local of every
    // inlined helper has a stack slot of its own.

    /// A TEXT record's run, lexed by the compiler.
    fn text_run(&mut self) -> TokenStream {
        let b = self.bytes;
        let p = self.pos;
        if b.len() - p >= 4 {
            let len = le32(b, p) as usize;
            let start = p + 4;
            if len != 0 && len <= b.len() - start {
                if let Ok(text) = std::str::from_utf8(&b[start..start + len]) {
                    self.pos = start + len;
                    return match TokenStream::from_str(text) {
                        Ok(stream) => stream,
                        Err(_) => self.malformed(&format!("text run `{text}` does not lex")),
                    };
                }
            }
        }
        self.text_run_checked()
    }

    // The records read most often (text runs, identifiers, group headers)
    // are read with one check of their fixed fields, then by indexing:
    // field by field, each with its own checks, they cost several times as
    // much unoptimised. Anything out of the ordinary is read again from the
    // record's start by the field-by-field reader below, which gives the
    // message.

    /// `text_run` field by field.
    #[cold]
    #[inline(never)]
    fn text_run_checked(&mut self) -> TokenStream {
        let text = self.str("text run");
        if text.is_empty() {
            self.malformed("empty text run");
        }
        match TokenStream::from_str(text) {
            Ok(stream) => stream,
            Err(_) => self.malformed(&format!("text run `{text}` does not lex")),
        }
    }

    /// A group's record up to its contents: its delimiter and span id.
    fn group_header(&mut self) -> (Delimiter, u32) {
        let b = self.bytes;
        let p = self.pos;
        // Delimiter, span, opening and closing spans. The opening and
        // closing spans follow the whole span in the compiler's model; only
        // the whole span can be set.
        if b.len() - p >= 13 {
            let delimiter = match b[p] {
                0 => Delimiter::Parenthesis,
                1 => Delimiter::Brace,
                2 => Delimiter::Bracket,
                3 => Delimiter::None,
                _ => return self.group_header_checked(),
            };
            self.pos = p + 13;
            return (delimiter, le32(b, p + 1));
        }
        self.group_header_checked()
    }

    /// `group_header` field by field.
    #[cold]
    #[inline(never)]
    fn group_header_checked(&mut self) -> (Delimiter, u32) {
        let delimiter = match self.u8("group delimiter") {
            0 => Delimiter::Parenthesis,
            1 => Delimiter::Brace,
            2 => Delimiter::Bracket,
            3 => Delimiter::None,
            d => self.bad("bad group delimiter", d),
        };
        let span = self.u32("group span");
        self.u32("group span");
        self.u32("group span");
        (delimiter, span)
    }

    fn ident(&mut self) -> TokenTree {
        let b = self.bytes;
        let p = self.pos;
        // Span, raw flag, length, then the name.
        if b.len() - p >= 9 && b[p + 4] <= 1 {
            let len = le32(b, p + 5) as usize;
            let start = p + 9;
            if len != 0 && len <= b.len() - start {
                if let Ok(name) = std::str::from_utf8(&b[start..start + len]) {
                    self.pos = start + len;
                    let span = self.resolve(le32(b, p));
                    return TokenTree::Ident(if b[p + 4] == 1 {
                        Ident::new_raw(name, span)
                    } else {
                        Ident::new(name, span)
                    });
                }
            }
        }
        self.ident_checked()
    }

    /// `ident` field by field.
    #[cold]
    #[inline(never)]
    fn ident_checked(&mut self) -> TokenTree {
        let span = self.u32("identifier span");
        let raw = match self.u8("identifier raw flag") {
            0 => false,
            1 => true,
            r => self.bad("bad identifier raw flag", r),
        };
        let name = self.str("identifier");
        if name.is_empty() {
            self.malformed("empty identifier");
        }
        let span = self.resolve(span);
        TokenTree::Ident(if raw {
            Ident::new_raw(name, span)
        } else {
            Ident::new(name, span)
        })
    }

    fn punct(&mut self) -> TokenTree {
        let b = self.bytes;
        let p = self.pos;
        // Span, character, spacing.
        if b.len() - p >= 6 && b[p + 5] <= 1 {
            let ch = b[p + 4];
            if is_punct_char(ch) {
                self.pos = p + 6;
                let spacing = if b[p + 5] == 1 {
                    Spacing::Joint
                } else {
                    Spacing::Alone
                };
                let mut punct = Punct::new(ch as char, spacing);
                punct.set_span(self.resolve(le32(b, p)));
                return TokenTree::Punct(punct);
            }
        }
        self.punct_checked()
    }

    /// `punct` field by field.
    #[cold]
    #[inline(never)]
    fn punct_checked(&mut self) -> TokenTree {
        let span = self.u32("punctuation span");
        let ch = self.u8("punctuation character");
        if !is_punct_char(ch) {
            self.malformed(&format!("bad punctuation character {:?}", ch as char));
        }
        let spacing = match self.u8("punctuation spacing") {
            0 => Spacing::Alone,
            1 => Spacing::Joint,
            s => self.bad("bad punctuation spacing", s),
        };
        let mut punct = Punct::new(ch as char, spacing);
        punct.set_span(self.resolve(span));
        TokenTree::Punct(punct)
    }

    fn literal(&mut self) -> TokenTree {
        let span = self.u32("literal span");
        let text = self.str("literal");
        let mut literal = match Literal::from_str(text) {
            Ok(l) => l,
            Err(_) => panic!(
                "vorn-macros: malformed expansion output from the C++ library: `{text}` is not a literal"
            ),
        };
        literal.set_span(self.resolve(span));
        TokenTree::Literal(literal)
    }

    /// A field of a value it cannot have: `what` and the value.
    fn bad(&self, what: &str, value: u8) -> ! {
        self.malformed(&format!("{what} {value}"))
    }
}

/// A character `Punct::new` takes.
#[inline(always)]
fn is_punct_char(ch: u8) -> bool {
    matches!(
        ch,
        b'=' | b'<' | b'>' | b'!' | b'~' | b'+' | b'-' | b'*' | b'/' | b'%' | b'^' | b'&'
            | b'|' | b'@' | b'.' | b',' | b';' | b':' | b'#' | b'$' | b'?' | b'\''
    )
}

/// The trees of a stream up to its next text run or its end, built as the
/// compiler takes them.
struct Trees<'d, 'a> {
    decoder: &'d mut Decoder<'a>,
    depth: usize,
}

impl Iterator for Trees<'_, '_> {
    type Item = TokenTree;

    fn next(&mut self) -> Option<TokenTree> {
        match self.decoder.peek_tag() {
            TAG_END | TAG_TEXT => None,
            tag => Some(self.decoder.tree(tag, self.depth)),
        }
    }

    /// The compiler's `extend` and `collect` take the trees through
    /// `for_each`, that is `fold`: the default one goes through `next` and
    /// an `Option` per tree, each a call unoptimised.
    fn fold<B, F: FnMut(B, TokenTree) -> B>(self, init: B, mut f: F) -> B {
        let mut acc = init;
        loop {
            match self.decoder.peek_tag() {
                TAG_END | TAG_TEXT => return acc,
                tag => acc = f(acc, self.decoder.tree(tag, self.depth)),
            }
        }
    }
}

/// Record and replay of output buffers, for the build-cost instrument only.
/// `VORN_BENCH_RECORD=FILE` appends each call's output (u32 length, bytes)
/// to FILE; `VORN_BENCH_REPLAY=FILE` answers the calls of a check, in order,
/// with the outputs FILE holds, without calling the C++ library. Expansion
/// runs the calls of one crate in the same order every time, so a replayed
/// check builds exactly the tokens a real one does.
#[cfg(feature = "bench-replay")]
mod replay {
    use super::{call_library, Output};
    use std::io::Write;
    use std::sync::Mutex;

    struct Replay {
        outputs: Vec<&'static [u8]>,
        next: usize,
    }

    static REPLAY: Mutex<Option<Replay>> = Mutex::new(None);

    fn load(file: &std::ffi::OsStr) -> Replay {
        let bytes = std::fs::read(file).unwrap_or_else(|e| panic!("VORN_BENCH_REPLAY: {e}"));
        let bytes: &'static [u8] = Box::leak(bytes.into_boxed_slice());
        let mut outputs = Vec::new();
        let mut at = 0;
        while at < bytes.len() {
            let len = bytes
                .get(at..at + 4)
                .map(|b| u32::from_le_bytes([b[0], b[1], b[2], b[3]]) as usize)
                .unwrap_or_else(|| panic!("VORN_BENCH_REPLAY: a length cut short at byte {at}"));
            let output = bytes
                .get(at + 4..at + 4 + len)
                .unwrap_or_else(|| panic!("VORN_BENCH_REPLAY: an output cut short at byte {at}"));
            outputs.push(output);
            at += 4 + len;
        }
        Replay { outputs, next: 0 }
    }

    pub(super) fn call(name: &str, input: &[u8]) -> Option<Output> {
        if let Some(file) = std::env::var_os("VORN_BENCH_REPLAY") {
            let mut replay = REPLAY.lock().unwrap_or_else(|e| e.into_inner());
            let replay = replay.get_or_insert_with(|| load(&file));
            let Some(&output) = replay.outputs.get(replay.next) else {
                panic!("VORN_BENCH_REPLAY: more calls than the {} recorded", replay.outputs.len());
            };
            replay.next += 1;
            return Some(Output {
                ptr: output.as_ptr().cast_mut(),
                len: output.len(),
                replayed: true,
            });
        }
        let file = std::env::var_os("VORN_BENCH_RECORD")?;
        let output = call_library(name, input);
        let recorded = std::fs::OpenOptions::new()
            .create(true)
            .append(true)
            .open(&file)
            .and_then(|mut f| {
                f.write_all(&(output.len as u32).to_le_bytes())?;
                f.write_all(output.bytes())
            });
        if let Err(e) = recorded {
            panic!("VORN_BENCH_RECORD: {e}");
        }
        Some(output)
    }
}
