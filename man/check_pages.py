#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks the manual pages of man/ against the headers of include/, so that neither drifts.

    check_pages.py [SOURCE_DIR]

The headers are the reference; a page says what its header says. Checked:
  names      every name of cmake/pomel_avl.map, and every documented function of the headers (one
             with a comment right above it), is named in the NAME section of a page; every name
             there is the page's own, a declaration of a header or, on pomel_avl_set(3),
             pomel_avl_<name> for a class or alias of namespace pomel_avl (pomel_avl_multiset);
             no name is on two pages.
  synopsis   every prototype, extern declaration and #define of a SYNOPSIS is the header's
             declaration, letter for letter once spaces are evened out, under the .In header
             that declares it; every function named in NAME has its prototype there.
  types      every one-line typedef and the e_avl_node definition shown in a page's literal
             displays are the header's own.
  comparator the table of who passes what in pomel_avl(3) is the table of pomel_avl.h.
  unchecked  for each function, the arguments its header comment leaves unchecked (the ones
             named in a sentence, or a part between semicolons, that says "not checked"; a name
             followed by "mode" names a mode) are
             the .Fa arguments of its item in the page's CAVEATS list, and a function whose
             comment says nothing of the kind has no item.
  C++ set    every member that pomel_avl_set(3) lists (.Fn and .Vt in its DESCRIPTION) is
             declared in pomel_avl.hpp or the rooms it includes (pomel_avl/*.hpp), every public
             member function of the set and every class and alias of namespace pomel_avl is listed,
             every POMEL_AVL_ macro it names exists, and its .It Dq list holds exactly the
             messages with which the safe-link checks stop the process.
  links      every .Xr names one of our pages or a system page listed below.
Prints one line per fault and exits 1 if there was any.
"""
import pathlib
import re
import sys

SYSTEM_PAGES = {"printf(3)", "strcmp(3)", "tsearch(3)"}

faults = []


def fault(where, what):
    faults.append(f"{where}: {what}")


def even(text):
    """Spaces evened out: one blank between words, none inside brackets or before a comma."""
    text = re.sub(r"\s+", " ", text).strip()
    text = re.sub(r"\(\s+", "(", text)
    text = re.sub(r"\s+\)", ")", text)
    text = re.sub(r"\s+([,;])", r"\1", text)
    return text


# ---- headers -----------------------------------------------------------------------------------


class Header:
    """The top-level declarations of a header, each with the comment right above it."""

    def __init__(self, path):
        self.name = path.name
        self.functions = {}  # name -> (prototype, comment or None, [parameter names])
        self.variables = {}  # name -> declaration
        self.typedefs = []  # one-line typedefs, evened out
        self.blocks = {}  # name of a typedef'd struct -> its lines, evened out
        self.defines = {}  # name -> value
        self.text = path.read_text()
        self._parse()

    def _parse(self):
        text = self.text
        comments = [(m.start(), m.end(), m.group()) for m in
                    re.finditer(r"/\*.*?\*/|//[^\n]*", text, re.S)]
        code = list(text)
        for start, end, _ in comments:
            for i in range(start, end):
                if code[i] != "\n":
                    code[i] = " "
        code = "".join(code)
        lines = code.split("\n")
        continued = False  # the line goes on a directive whose line ended in a backslash
        for i, line in enumerate(lines):
            m = re.match(r"\s*#\s*define\s+(\w+)\s+(.*\S)", line)
            if m:
                self.defines[m.group(1)] = m.group(2)
            if continued or re.match(r"\s*#", line):
                continued = line.rstrip().endswith("\\")
                lines[i] = " " * len(line)
        code = "\n".join(lines)
        code = code.replace('extern "C" {', ' ' * len('extern "C" {'))

        depth = 0
        start = 0
        head = None
        for i, c in enumerate(code):
            if c == "{":
                if depth == 0:
                    head = (start, i)
                depth += 1
            elif c == "}":
                if depth == 0:  # the end of the extern "C" block
                    start = i + 1
                    continue
                depth -= 1
                if depth == 0:
                    body_end = i + 1
                    self._braced(code, comments, head, body_end)
                    start = body_end
            elif c == ";" and depth == 0:
                self._statement(code, comments, start, i)
                start = i + 1

    def _comment_above(self, comments, code, first):
        for start, end, body in reversed(comments):
            if end <= first:
                return body if code[end:first].strip() == "" else None
        return None

    def _first(self, code, start):
        return start + len(code[start:]) - len(code[start:].lstrip())

    def _statement(self, code, comments, start, end):
        first = self._first(code, start)
        stmt = even(code[first:end])
        if not stmt:
            return
        comment = self._comment_above(comments, code, first)
        if stmt.startswith("typedef"):
            if "{" not in stmt:
                self.typedefs.append(stmt + ";")
            return
        m = re.match(r"extern\b.*?\b(\w+)$", stmt)
        if m and "(" not in stmt:
            self.variables[m.group(1)] = re.sub(r"\bE_AVL_API ", "", stmt) + ";"
            return
        self._function(stmt, comment)

    def _braced(self, code, comments, head, body_end):
        start, brace = head
        first = self._first(code, start)
        stmt = even(code[first:brace])
        comment = self._comment_above(comments, code, first)
        if stmt.startswith("typedef struct"):
            rest = code[body_end:code.index(";", body_end) + 1]
            name = even(rest).rstrip(";")
            raw = self.text[first:body_end] + rest
            self.blocks[name] = [even(line) for line in raw.split("\n") if line.strip()]
            return
        if re.search(r"\)\s*$", stmt):
            self._function(stmt, comment)

    def _function(self, stmt, comment):
        m = re.match(r"(?P<ret>.*?[\w*])\s*\b(?P<name>\w+)\((?P<args>[^()]*)\)$", stmt)
        if not m or m.group("ret").startswith("typedef"):
            return
        ret = re.sub(r"\b(E_AVL_API|static|inline|extern)\s+", "", m.group("ret") + " ").strip()
        args = m.group("args")
        params = [a.split()[-1].lstrip("*") for a in args.split(",") if a.strip() not in ("", "void")]
        self.functions[m.group("name")] = (prototype(ret, m.group("name"), args), comment, params)


def prototype(ret, name, args):
    sep = "" if ret.endswith("*") else " "
    return even(f"{ret}{sep}{name}({args})") + ";"


def prose(comment):
    lines = []
    for line in comment.split("\n"):
        line = re.sub(r"^\s*(/\*+|\*/|\*(?!/))?", "", line)
        line = re.sub(r"\*/\s*$", "", line)
        lines.append(line)
    return lines


def unchecked(comment, params):
    """The parameters named where the comment says what is not checked."""
    if comment is None:
        return set()
    text = " ".join(prose(comment))
    found = set()
    for part in re.split(r"(?<=[.;])\s+", text):
        if re.search(r"not checked", part, re.I):
            # "hold mode" names a mode, not the argument hold.
            found |= {p for p in params
                      if re.search(rf"(?<![\w*]){re.escape(p)}\b(?! mode)", part)}
    return found


def comparator_table(comment):
    """{operation: (a, b, LESS, EQUAL, GREATER, other)} from the table under the comparator."""
    rows = {}
    pending = None
    for line in prose(comment):
        cells = re.split(r"\s{2,}", line.strip())
        if len(cells) == 7 and re.match(r"e_avl_\w+", cells[0]):
            names = cells[0].split()
            if names[-1] == "and":  # the row goes on with a second name on the next line
                pending = (names[0], tuple(cells[1:]))
            else:
                rows[names[0]] = tuple(cells[1:])
            continue
        if pending and len(cells) == 1 and re.fullmatch(r"e_avl_\w+", cells[0]):
            rows[pending[0]] = pending[1]
            rows[cells[0]] = pending[1]
            pending = None
    return rows


# ---- pages -------------------------------------------------------------------------------------


def unquote(arg):
    return arg[1:-1] if len(arg) >= 2 and arg[0] == '"' and arg[-1] == '"' else arg


def macro_args(line):
    return [unquote(a) for a in re.findall(r'"[^"]*"|\S+', line)]


def roff_text(text):
    return text.replace("\\e", "\\").replace("\\&", "").replace("\\-", "-").replace("\\(dq", '"')


class Page:
    def __init__(self, path):
        self.path = path
        self.base = path.name[: -len(".3")]
        self.lines = path.read_text().split("\n")
        self.sections = {}
        current = None
        for line in self.lines:
            if line.startswith(".Sh "):
                current = line[4:].strip()
                self.sections[current] = []
            elif current:
                self.sections[current].append(line)
        self.names = [macro_args(l)[1] for l in self.sections.get("NAME", []) if l.startswith(".Nm ")]

    def literal_blocks(self):
        block = None
        for line in self.lines:
            if line.startswith(".Bd") and "-literal" in line:
                block = []
            elif line.startswith(".Ed") and block is not None:
                yield [roff_text(l) for l in block]
                block = None
            elif block is not None:
                block.append(line)

    def synopsis(self):
        """(header, kind, text, name) for each declaration of the SYNOPSIS."""
        header = None
        ret = None
        fo = None
        for line in self.sections.get("SYNOPSIS", []):
            args = macro_args(line)
            if not args:
                continue
            macro = args[0]
            if macro == ".In":
                header = args[1]
            elif macro == ".Ft":
                ret = " ".join(args[1:])
            elif macro == ".Fn":
                params = args[2:] or []
                yield header, "function", prototype(ret, args[1], ", ".join(params)), args[1]
            elif macro == ".Fo":
                fo = (args[1], [])
            elif macro == ".Fa" and fo:
                fo[1].append(" ".join(args[1:]))
            elif macro == ".Fc" and fo:
                yield header, "function", prototype(ret, fo[0], ", ".join(fo[1])), fo[0]
                fo = None
            elif macro == ".Vt" and args[1] == "extern":
                text = even(" ".join(args[1:]).replace(" ;", ";"))
                yield header, "variable", text, text.rstrip(";").split()[-1]
            elif macro == ".Fd" and args[1] == "#define":
                yield header, "define", " ".join(args[3:]), args[2]

    def caveats(self):
        """{function: set of .Fa arguments} of the CAVEATS list."""
        items = {}
        current = None
        for line in self.sections.get("CAVEATS", []):
            args = macro_args(line)
            if line.startswith(".It Fn "):
                current = args[2]
                items[current] = set()
            elif line.startswith(".El"):
                current = None
            elif current and args and args[0] == ".Fa":
                items[current].add(args[1])
        return items


def check(src):
    include = src / "include"
    headers = {p.name: Header(p) for p in sorted(include.glob("*.h"))}
    pages = [Page(p) for p in sorted((src / "man").glob("*.3"))]
    declared = {}
    for h in headers.values():
        for name in list(h.functions) + list(h.variables) + list(h.defines):
            declared.setdefault(name, h)

    # names
    owner = {}
    for page in pages:
        if page.base not in page.names:
            fault(page.path.name, f"the page's own name {page.base} is not in its NAME section")
        for name in page.names:
            if name in owner:
                fault(page.path.name, f"{name} is named on {owner[name].path.name} too")
            owner[name] = page
            if name != page.base and name not in declared and name not in cxx_pages(src, page):
                fault(page.path.name, f"NAME lists {name}, which no header declares")
    mapfile = (src / "cmake" / "pomel_avl.map").read_text()
    exported = re.findall(r"^\s*(\w+);", mapfile.split("local:")[0], re.M)
    documented = [n for h in headers.values() for n, (_, c, _) in h.functions.items() if c]
    for name in sorted(set(exported + documented)):
        if name not in owner and name != "kestil_module_init_fn":
            fault("man/", f"{name} has no page: name it in the NAME section of one")

    # synopsis
    for page in pages:
        shown = set()
        for header, kind, text, name in page.synopsis():
            shown.add(name)
            h = declared.get(name)
            where = f"{page.path.name}: SYNOPSIS"
            if h is None:
                fault(where, f"{name} is declared in no header")
                continue
            if header != h.name:
                fault(where, f"{name} is shown under <{header}>, declared in <{h.name}>")
            want = {"function": lambda: h.functions.get(name, (None,))[0],
                    "variable": lambda: h.variables.get(name),
                    "define": lambda: h.defines.get(name)}[kind]()
            if text != want:
                fault(where, f"{name}:\n    page:   {text}\n    header: {want}")
        for name in page.names:
            if name in declared and name not in shown:
                fault(page.path.name, f"{name} is named but its declaration is not in the SYNOPSIS")

    # types
    typedefs = {t for h in headers.values() for t in h.typedefs}
    blocks = {n: b for h in headers.values() for n, b in h.blocks.items()}
    for page in pages:
        for block in page.literal_blocks():
            for line in block:
                if re.match(r"\s*typedef .*\);\s*$", line) and even(line) not in typedefs:
                    fault(page.path.name, f"typedef not in the headers: {even(line)}")
            if block and block[0].startswith("typedef struct"):
                name = even(block[-1]).rstrip(";").lstrip("} ")
                if [even(l) for l in block] != blocks.get(name):
                    fault(page.path.name, f"the definition of {name} differs from the header's")

    # comparator table
    want = comparator_table(comment_above_typedef(headers["pomel_avl.h"], "e_avl_compare_fn"))
    overview = next((p for p in pages if p.base == "pomel_avl"), None)
    if overview:
        got = {}
        for line in overview.sections.get("DESCRIPTION", []):
            if line.startswith(".It Fn "):
                cells = [c.strip() for c in line[len(".It Fn "):].split(" Ta ")]
                got[cells[0]] = tuple(cells[1:])
        if got != want:
            for op in sorted(set(got) | set(want)):
                if got.get(op) != want.get(op):
                    fault("pomel_avl.3", f"comparator table, {op}: page {got.get(op)}, "
                                         f"header {want.get(op)}")

    # unchecked arguments
    for page in pages:
        items = page.caveats()
        for _, kind, _, name in page.synopsis():
            if kind != "function" or name not in declared or name not in page.names:
                continue
            _, comment, params = declared[name].functions[name]
            want = unchecked(comment, params)
            got = items.pop(name, None)
            if want and got != want:
                fault(page.path.name, f"CAVEATS, {name}: the header leaves {sorted(want)} "
                                      f"unchecked, the page lists {sorted(got or [])}")
            if not want and got is not None:
                fault(page.path.name, f"CAVEATS, {name}: the header says nothing is unchecked")
        for name in items:
            fault(page.path.name, f"CAVEATS lists {name}, which the SYNOPSIS does not show")

    # the C++ set
    check_cxx(src, pages)

    # links
    ours = {f"{name}(3)" for name in owner}
    for page in pages:
        for line in page.lines:
            for m in re.finditer(r"\bXr (\S+) (\d)", line):
                ref = f"{m.group(1)}({m.group(2)})"
                if ref not in ours and ref not in SYSTEM_PAGES:
                    fault(page.path.name, f"Xr {ref}: no such page of ours, and not a system page")


def comment_above_typedef(header, name):
    text = header.text
    i = re.search(rf"typedef [^;]*\b{name}\b", text).start()
    return text[text.rindex("/*", 0, i):i]


def check_cxx(src, pages):
    page = next((p for p in pages if p.base == "pomel_avl_set"), None)
    if page is None:
        return
    # The entry header and the rooms it includes, read as one.
    rooms = sorted((src / "include" / "pomel_avl").glob("*.hpp"))
    source = "\n".join(h.read_text() for h in [src / "include" / "pomel_avl.hpp"] + rooms)
    text = re.sub(r"/\*.*?\*/|//[^\n]*", "", source, flags=re.S)
    listed = set()
    for line in page.sections.get("DESCRIPTION", []) + page.sections.get("SYNOPSIS", []):
        for m in re.finditer(r"\b(?:Fn|Vt) (~?[A-Za-z_][\w:]*)", line):
            if not m.group(1).startswith("std::"):
                listed.add(m.group(1).split("::")[-1])
    for name in sorted(listed):
        if not re.search(rf"(?<![\w~]){re.escape(name)}\b", text.replace("~", " ~")):
            fault(page.path.name, f"lists {name}, which pomel_avl.hpp does not declare")
    for name in sorted(public_members(text)):
        if name not in listed:
            fault(page.path.name, f"pomel_avl::set's public member {name} is not on the page")
    for name in sorted(namespace_names(source)):
        if name not in listed and not re.search(rf"\b{name}\b", synopsis_text(page)):
            fault(page.path.name, f"pomel_avl::{name} is not on the page")
    # The safe-link checks' messages: what stops the process, word for word.
    messages = {"".join(re.findall(r'"([^"]*)"', m.group(1)))
                for m in re.finditer(r'\bmisuse\(\s*((?:"[^"]*"\s*)+),', text)}
    shown = {m.group(1) for line in page.lines for m in [re.match(r"\.It Dq (.+)$", line)] if m}
    for message in sorted(messages - shown):
        fault(page.path.name, f'the safe-link message "{message}" is not on the page')
    for message in sorted(shown - messages):
        fault(page.path.name, f'"{message}" is no safe-link message of pomel_avl.hpp')
    for line in page.lines:
        for m in re.finditer(r"\bDv (POMEL_AVL_\w+)", line):
            if not re.search(rf"\b{m.group(1)}\b", text):
                fault(page.path.name, f"{m.group(1)} is not a macro of pomel_avl.hpp")


def cxx_pages(src, page):
    """The names pomel_avl_set(3) may give itself: pomel_avl_<name> for each class and alias of
    namespace pomel_avl that it documents, so that man pomel_avl_multiset finds it."""
    if page.base != "pomel_avl_set":
        return set()
    rooms = sorted((src / "include" / "pomel_avl").glob("*.hpp"))
    source = "\n".join(h.read_text() for h in [src / "include" / "pomel_avl.hpp"] + rooms)
    return {f"pomel_avl_{name}" for name in namespace_names(source)}


def synopsis_text(page):
    return "\n".join(page.sections.get("SYNOPSIS", []))


def namespace_names(text):
    """The classes, structs and aliases of namespace pomel_avl itself (not of its detail, nor of
    the engine's pomel_avl::internal, which a header of the C++ face may open too)."""
    names, detail = set(), False
    for line in text.split("\n"):
        if re.match(r"namespace (?:pomel_avl::)?(?:detail|internal)\b", line):
            detail = True
        elif re.match(r"}\s*//\s*namespace (?:pomel_avl::)?(?:detail|internal)\b", line):
            detail = False
        elif not detail:
            m = re.match(r"(?:template\s*<.*>\s*)?(?:class|struct)\s+(\w+)", line) or \
                re.match(r"using\s+(\w+)\s*=", line)
            if m:
                names.add(m.group(1))
    return names


def public_members(text):
    """Names of the public member functions of class template pomel_avl::set."""
    m = re.search(r"\bclass set\b[^;{]*\{", text)
    if not m:
        return set()
    depth, i, public, names = 1, m.end(), False, set()
    body_start = i
    while depth and i < len(text):
        if text[i] == "{":
            depth += 1
        elif text[i] == "}":
            depth -= 1
        i += 1
    body = text[body_start:i - 1]
    # Only the class's own level: nested bodies blanked out.
    flat, depth = [], 0
    for c in body:
        if c == "{":
            depth += 1
            flat.append(";")
        elif c == "}":
            depth -= 1
        elif depth == 0:
            flat.append(c)
    flat = "".join(flat)
    # A constructor's member initialisers name data members, not functions.
    flat = re.sub(r"(\)|noexcept)\s*:\s*[^;:]*(?=;)", r"\1", flat)
    for part in re.split(r"\b(public|private|protected)\s*:", flat):
        if part in ("public", "private", "protected"):
            public = part == "public"
            continue
        if public:
            for fm in re.finditer(r"(?<![\w:~])(~?[A-Za-z_]\w*)\s*\(", part):
                if fm.group(1) not in {"noexcept", "decltype", "sizeof", "static_assert",
                                       "alignof", "requires", "operator"}:
                    names.add(fm.group(1))
    return names


def main():
    src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent.parent)
    check(src.resolve())
    for line in faults:
        print(line)
    if faults:
        print(f"{len(faults)} difference(s) between the manual pages and the headers")
        return 1
    print("manual pages agree with the headers")
    return 0


if __name__ == "__main__":
    sys.exit(main())
