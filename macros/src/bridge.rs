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
use std::os::raw::{c_char, c_int};

const TAG_GROUP: u8 = 0;
const TAG_IDENT: u8 = 1;
const TAG_PUNCT: u8 = 2;
const TAG_LITERAL: u8 = 3;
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
    let Encoder { bytes, spans } = encoder;

    let output = call(name, &bytes);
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
}

impl Output {
    fn bytes(&self) -> &[u8] {
        if self.ptr.is_null() || self.len == 0 {
            &[]
        } else {
            // SAFETY: vorn_expand returned 0, so ptr points to len initialised
            // bytes that stay valid until vorn_free.
            unsafe { std::slice::from_raw_parts(self.ptr, self.len) }
        }
    }
}

impl Drop for Output {
    fn drop(&mut self) {
        if !self.ptr.is_null() {
            // SAFETY: ptr came from vorn_expand and is freed exactly once.
            unsafe { vorn_free(self.ptr, self.len) }
        }
    }
}

fn call(name: &str, input: &[u8]) -> Output {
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
    let output = Output { ptr, len };
    if rc != 0 {
        panic!("vorn-macros: the C++ library failed to produce any output for `{name}` (code {rc}; out of memory?)");
    }
    output
}

struct Encoder {
    bytes: Vec<u8>,
    spans: Vec<Span>,
}

impl Encoder {
    fn new() -> Self {
        Encoder {
            bytes: Vec::new(),
            spans: vec![Span::call_site(), Span::mixed_site()],
        }
    }

    fn u8(&mut self, v: u8) {
        self.bytes.push(v);
    }

    fn u32(&mut self, v: u32) {
        self.bytes.extend_from_slice(&v.to_le_bytes());
    }

    fn text(&mut self, s: &str) {
        let len = u32::try_from(s.len()).unwrap_or_else(|_| {
            panic!(
                "vorn-macros: a token of {} bytes is too long to expand",
                s.len()
            )
        });
        self.u32(len);
        self.bytes.extend_from_slice(s.as_bytes());
    }

    fn span(&mut self, span: Span) {
        let id = u32::try_from(self.spans.len())
            .unwrap_or_else(|_| panic!("vorn-macros: the macro input has too many tokens"));
        self.spans.push(span);
        self.u32(id);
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
                self.u8(TAG_GROUP);
                self.u8(match g.delimiter() {
                    Delimiter::Parenthesis => 0,
                    Delimiter::Brace => 1,
                    Delimiter::Bracket => 2,
                    Delimiter::None => 3,
                });
                self.span(g.span());
                self.span(g.span_open());
                self.span(g.span_close());
                self.stream(g.stream());
            }
            TokenTree::Ident(i) => {
                self.u8(TAG_IDENT);
                self.span(i.span());
                let text = i.to_string();
                match text.strip_prefix("r#") {
                    Some(name) => {
                        self.u8(1);
                        self.text(name);
                    }
                    None => {
                        self.u8(0);
                        self.text(&text);
                    }
                }
            }
            TokenTree::Punct(p) => {
                self.u8(TAG_PUNCT);
                self.span(p.span());
                // Punctuation is always one ASCII character.
                self.u8(p.as_char() as u8);
                self.u8(match p.spacing() {
                    Spacing::Alone => 0,
                    Spacing::Joint => 1,
                });
            }
            TokenTree::Literal(l) => {
                self.u8(TAG_LITERAL);
                self.span(l.span());
                self.text(&l.to_string());
            }
        }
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

    fn u8(&mut self, what: &str) -> u8 {
        match self.bytes.get(self.pos) {
            Some(&b) => {
                self.pos += 1;
                b
            }
            None => self.malformed(&format!("truncated {what}")),
        }
    }

    fn u32(&mut self, what: &str) -> u32 {
        match self.bytes.get(self.pos..self.pos + 4) {
            Some(b) => {
                self.pos += 4;
                u32::from_le_bytes([b[0], b[1], b[2], b[3]])
            }
            None => self.malformed(&format!("truncated {what}")),
        }
    }

    fn text(&mut self, what: &str) -> &'a [u8] {
        let len = self.u32(what) as usize;
        let end = self
            .pos
            .checked_add(len)
            .filter(|&end| end <= self.bytes.len());
        match end {
            Some(end) => {
                let s = &self.bytes[self.pos..end];
                self.pos = end;
                s
            }
            None => self.malformed(&format!("{what} of {len} bytes runs past the end")),
        }
    }

    fn str(&mut self, what: &str) -> &'a str {
        let bytes = self.text(what);
        match std::str::from_utf8(bytes) {
            Ok(s) => s,
            Err(_) => self.malformed(&format!("{what} is not UTF-8")),
        }
    }

    /// Reads a stream of trees up to its END tag, checking every field.
    fn nodes(&mut self, depth: usize) -> Vec<Node<'a>> {
        let mut nodes = Vec::new();
        loop {
            match self.u8("token tag") {
                TAG_END => return nodes,
                TAG_GROUP => {
                    if depth >= MAX_OUTPUT_DEPTH {
                        self.malformed("groups nested too deeply");
                    }
                    let delimiter = match self.u8("group delimiter") {
                        0 => Delimiter::Parenthesis,
                        1 => Delimiter::Brace,
                        2 => Delimiter::Bracket,
                        3 => Delimiter::None,
                        d => self.malformed(&format!("bad group delimiter {d}")),
                    };
                    let span = self.span_id("group span");
                    // The opening and closing spans follow each token's whole
                    // span in the compiler's model; only the whole span can be set.
                    self.u32("group span");
                    self.u32("group span");
                    let inner = self.nodes(depth + 1);
                    let textual = delimiter != Delimiter::None
                        && self.is_call_site(span)
                        && inner.iter().all(|n| self.textual(n));
                    nodes.push(Node::Group {
                        delimiter,
                        span,
                        inner,
                        textual,
                    });
                }
                TAG_IDENT => {
                    let span = self.span_id("identifier span");
                    let raw = match self.u8("identifier raw flag") {
                        0 => false,
                        1 => true,
                        r => self.malformed(&format!("bad identifier raw flag {r}")),
                    };
                    let name = self.str("identifier");
                    if name.is_empty() {
                        self.malformed("empty identifier");
                    }
                    nodes.push(Node::Ident { span, raw, name });
                }
                TAG_PUNCT => {
                    let span = self.span_id("punctuation span");
                    let ch = self.u8("punctuation character") as char;
                    if !"=<>!~+-*/%^&|@.,;:#$?'".contains(ch) {
                        self.malformed(&format!("bad punctuation character {:?}", ch));
                    }
                    let joint = match self.u8("punctuation spacing") {
                        0 => false,
                        1 => true,
                        s => self.malformed(&format!("bad punctuation spacing {s}")),
                    };
                    nodes.push(Node::Punct { span, ch, joint });
                }
                TAG_LITERAL => {
                    let span = self.span_id("literal span");
                    let text = self.str("literal");
                    nodes.push(Node::Literal { span, text });
                }
                tag => self.malformed(&format!("bad token tag {tag}")),
            }
        }
    }

    fn span_id(&mut self, what: &str) -> u32 {
        self.u32(what)
    }

    fn resolve(&self, id: u32) -> Span {
        self.spans
            .get(id as usize)
            .copied()
            .unwrap_or_else(Span::call_site)
    }

    /// A span id the call site stands for (id 0, or one this call did not
    /// hand out).
    fn is_call_site(&self, id: u32) -> bool {
        id == 0 || id as usize >= self.spans.len()
    }

    fn stream(&mut self, depth: usize) -> TokenStream {
        let nodes = self.nodes(depth);
        let mut out = Vec::new();
        self.emit(&nodes, &mut out);
        out.into_iter().collect()
    }

    /// Builds the trees. Handing the compiler one token at a time costs a
    /// call into it per token, so runs of tokens at the call site (most of
    /// any expansion: the fixed text of its templates) are handed over as
    /// one text it lexes itself; the tokens it returns carry the call-site
    /// span, as the fixed tokens should. Invisible groups, tokens with other
    /// spans and anything that might not lex back as itself are built one
    /// by one.
    fn emit(&self, nodes: &[Node<'a>], out: &mut Vec<TokenTree>) {
        let mut run_start = 0;
        let mut text = String::new();
        for (i, node) in nodes.iter().enumerate() {
            let next_textual = nodes.get(i + 1).map_or(true, |n| self.textual(n));
            // A joint punct stays with what follows it, so it may only end a
            // run where the stream or its group ends.
            let joint_before_other = matches!(node, Node::Punct { joint: true, .. })
                && nodes.get(i + 1).is_some()
                && !next_textual;
            if self.textual(node) && !joint_before_other {
                if text.is_empty() {
                    run_start = i;
                }
                write_text(node, nodes.get(i + 1), &mut text);
                continue;
            }
            self.flush(&nodes[run_start..i], &mut text, out);
            out.push(self.build(node));
        }
        self.flush(&nodes[run_start..], &mut text, out);
    }

    fn flush(&self, run: &[Node<'a>], text: &mut String, out: &mut Vec<TokenTree>) {
        if text.is_empty() {
            return;
        }
        match text.parse::<TokenStream>() {
            Ok(stream) => out.extend(stream),
            // Cannot happen for well-formed tokens; build them one by one,
            // which reports a bad token precisely.
            Err(_) => out.extend(run.iter().map(|n| self.build(n))),
        }
        text.clear();
    }

    /// Whether a node can go into a run of text: a call-site identifier,
    /// punct or plain literal, or a group of such tokens with a visible
    /// delimiter.
    fn textual(&self, node: &Node<'a>) -> bool {
        match node {
            Node::Group { textual, .. } => *textual,
            Node::Ident { span, name, .. } => self.is_call_site(*span) && plain_ident(name),
            Node::Punct { span, .. } => self.is_call_site(*span),
            Node::Literal { span, text } => self.is_call_site(*span) && plain_literal(text),
        }
    }

    fn build(&self, node: &Node<'a>) -> TokenTree {
        match node {
            Node::Group {
                delimiter,
                span,
                inner,
                ..
            } => {
                let mut trees = Vec::new();
                self.emit(inner, &mut trees);
                let mut group = Group::new(*delimiter, trees.into_iter().collect());
                group.set_span(self.resolve(*span));
                TokenTree::Group(group)
            }
            Node::Ident { span, raw, name } => {
                let span = self.resolve(*span);
                TokenTree::Ident(if *raw {
                    Ident::new_raw(name, span)
                } else {
                    Ident::new(name, span)
                })
            }
            Node::Punct { span, ch, joint } => {
                let spacing = if *joint {
                    Spacing::Joint
                } else {
                    Spacing::Alone
                };
                let mut punct = Punct::new(*ch, spacing);
                punct.set_span(self.resolve(*span));
                TokenTree::Punct(punct)
            }
            Node::Literal { span, text } => {
                let mut literal = match text.parse::<Literal>() {
                    Ok(l) => l,
                    Err(_) => panic!(
                        "vorn-macros: malformed expansion output from the C++ library: `{text}` is not a literal"
                    ),
                };
                literal.set_span(self.resolve(*span));
                TokenTree::Literal(literal)
            }
        }
    }
}

/// One decoded token tree, before it is handed to the compiler.
enum Node<'a> {
    Group {
        delimiter: Delimiter,
        span: u32,
        inner: Vec<Node<'a>>,
        /// Whether the whole group can go into a run of text (decided once).
        textual: bool,
    },
    Ident {
        span: u32,
        raw: bool,
        name: &'a str,
    },
    Punct {
        span: u32,
        ch: char,
        joint: bool,
    },
    Literal {
        span: u32,
        text: &'a str,
    },
}

/// An identifier that lexes back as exactly itself: letters, digits and
/// `_`, not starting with a digit. Anything else is built with `Ident::new`,
/// which refuses what is not an identifier.
fn plain_ident(name: &str) -> bool {
    let mut chars = name.chars();
    matches!(chars.next(), Some(c) if c == '_' || c.is_alphabetic())
        && chars.all(|c| c == '_' || c.is_alphanumeric())
}

/// A literal that lexes back as exactly itself: a plain string literal
/// (quotes only escaped inside) or a decimal integer with an optional
/// suffix. Anything else is built with `str::parse::<Literal>()`.
fn plain_literal(text: &str) -> bool {
    let bytes = text.as_bytes();
    if bytes.len() >= 2 && bytes[0] == b'"' && bytes[bytes.len() - 1] == b'"' {
        let mut i = 1;
        while i < bytes.len() - 1 {
            match bytes[i] {
                b'\\' => i += 2,
                b'"' => return false,
                _ => i += 1,
            }
        }
        return i == bytes.len() - 1;
    }
    matches!(bytes.first(), Some(b'0'..=b'9'))
        && bytes.iter().all(|b| b.is_ascii_alphanumeric() || *b == b'_')
}

/// Appends a node's text: a space after every token except a joint punct,
/// so that the compiler's lexer reads the same tokens back.
fn write_text(node: &Node<'_>, next: Option<&Node<'_>>, text: &mut String) {
    match node {
        Node::Group {
            delimiter, inner, ..
        } => {
            let (open, close) = match delimiter {
                Delimiter::Parenthesis => ("(", ")"),
                Delimiter::Brace => ("{", "}"),
                Delimiter::Bracket => ("[", "]"),
                Delimiter::None => ("", ""),
            };
            text.push_str(open);
            for (i, n) in inner.iter().enumerate() {
                write_text(n, inner.get(i + 1), text);
            }
            text.push_str(close);
            text.push(' ');
        }
        Node::Ident { raw, name, .. } => {
            if *raw {
                text.push_str("r#");
            }
            text.push_str(name);
            text.push(' ');
        }
        Node::Punct { ch, joint, .. } => {
            text.push(*ch);
            // `/` glued to `/` or `*` would start a comment.
            let comment = *ch == '/' && matches!(next, Some(Node::Punct { ch: '/' | '*', .. }));
            if !*joint || comment {
                text.push(' ');
            }
        }
        Node::Literal { text: t, .. } => {
            text.push_str(t);
            text.push(' ');
        }
    }
}
