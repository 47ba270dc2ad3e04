#!/usr/bin/env python3
"""Checks that the sources one target compiles in batches can share a translation unit.

A batch (cmake/Vireth.cmake) includes several sources of a target into one unit, so two of them
must not both define a name of their own at file level: a name in an anonymous namespace, a static
function or variable, a macro. Which sources share a batch shifts as files are added, so every pair
of a target's batched sources is checked, not only the batches of today: a clash is reported
before a new file moves two sources into one batch. Functions of the same name clash too, even as
overloads: in one unit a call could pick the other file's overload without a word.

Usage: check_unity_names.py MEMBERS   (MEMBERS: lines "target<TAB>source" written by the build)
Prints each clash as "target: name (namespace) in file, file" and exits 1 when there is one.
"""
import re
import sys
from collections import defaultdict

IDENT = r"[A-Za-z_]\w*"
KEYWORDS = {"const", "constexpr", "inline", "static", "volatile", "extern", "thread_local",
            "consteval", "constinit", "unsigned", "signed", "long", "short", "int", "char",
            "bool", "float", "double", "void", "auto", "struct", "class", "enum", "union",
            "typename", "template", "operator", "noexcept", "override", "final", "mutable",
            "std", "return", "decltype", "requires", "alignas", "namespace", "using"}


TOKENS = re.compile(
    r"""(?P<pp>^[ \t]*\#(?:[^\n]*\\\n)*[^\n]*)"""
    r"""|//[^\n]*|/\*.*?\*/"""
    r"""|(?<![\w])(?:u8|u|U|L)?R"(?P<delim>[^(\s"]*)\(.*?\)(?P=delim)\""""
    r"""|(?<![\w'])(?:u8|u|U|L)?"(?:\\.|[^"\\\n])*\""""
    r"""|(?<![\w'])(?:u8|u|U|L)?'(?:\\.|[^'\\\n])*'""",
    re.S | re.M)


def strip(text):
    """The text without comments, string and character literals, and preprocessor lines other
    than #define (kept on one line)."""
    def replace(m):
        if m.group("pp") is not None:
            directive = m.group("pp")
            return directive.replace("\\\n", " ") if re.match(r"\s*#\s*define\b", directive) else ""
        token = m.group(0)
        if token.startswith("/"):
            return " " if token.startswith("/*") else ""
        return '""'
    return TOKENS.sub(replace, text)


def declared_name(statement):
    """The name a file-level declaration introduces, or None."""
    s = re.sub(r"\s+", " ", statement).strip()
    s = re.sub(r"^template ?<.*?> ?(?=[A-Za-z_])", "", s)
    s = re.sub(r"\[\[.*?\]\]", "", s).strip()
    if not s or s.startswith(("using namespace", "namespace", "static_assert", "extern \"", "friend ")):
        return None
    m = re.match(r"(?:typedef .* )?(?:struct|class|union|enum(?: class| struct)?) (?:alignas\(.*?\) )?(" + IDENT + r")\b", s)
    if m and not s.startswith("typedef"):
        return m.group(1)
    m = re.match(r"using (" + IDENT + r") ?=", s)
    if m:
        return m.group(1)
    if s.startswith("typedef"):
        names = re.findall(IDENT, s)
        return names[-1] if names else None
    if "operator" in s.split("(")[0]:
        return None
    # A function: the identifier before the first parenthesis that is not inside <...>.
    depth = 0
    for k, ch in enumerate(s):
        if ch == "<":
            depth += 1
        elif ch == ">":
            depth = max(0, depth - 1)
        elif ch in "(=[{;" and depth == 0:
            head = s[:k].rstrip()
            m = re.search(r"(" + IDENT + r")$", head)
            if m and m.group(1) not in KEYWORDS:
                return m.group(1)
            return None
    m = re.search(r"(" + IDENT + r")$", s)
    return m.group(1) if m and m.group(1) not in KEYWORDS else None


def parameter_types(statement, name):
    """The parameter types of a function declaration (names and defaults dropped), or None when
    the declaration is not a function's."""
    s = re.sub(r"\s+", " ", statement)
    m = re.search(r"\b" + re.escape(name) + r" ?\(", s)
    if not m:
        return None
    depth, i, params, current = 1, m.end(), [], ""
    while i < len(s) and depth:
        ch = s[i]
        if ch in "(<[{":
            depth += 1
        elif ch in ")>]}":
            depth -= 1
        if depth == 1 and ch == ",":
            params.append(current)
            current = ""
        elif depth:
            current += ch
        i += 1
    params.append(current)
    types = []
    for param in params:
        param = param.split("=")[0].strip()
        tokens = re.findall(r"::|[A-Za-z_]\w*|[^\sA-Za-z_]", param)
        if len(tokens) > 1 and re.fullmatch(IDENT, tokens[-1]) and tokens[-2] not in ("::", "struct", "class"):
            tokens = tokens[:-1]
        types.append(" ".join(tokens))
    return tuple(t for t in types if t and t != "void")


def file_names(path):
    """{(namespace, name): [declaration texts]} of what a source defines for itself at file level."""
    try:
        text = strip(open(path, encoding="utf-8", errors="replace").read())
    except OSError:
        return {}
    names = defaultdict(list)
    for m in re.finditer(r"^\s*#\s*define\s+(" + IDENT + r")", text, re.M):
        names[("#define", m.group(1))].append((m.group(0).strip(), None))
    text = re.sub(r"^\s*#.*$", "", text, flags=re.M)
    # Scopes: ("ns", name) for a named namespace, ("anon",) for an anonymous one, ("externc",) for
    # an extern "C" block, ("other",) for a class, function or initialiser body.
    stack = []
    depth_other = 0  # scopes of kind "other" on the stack

    def record(stmt):
        stmt = stmt.strip()
        in_anon = any(s[0] == "anon" for s in stack)
        is_static = re.match(r"(?:template ?<.*?> ?)?(?:\[\[.*?\]\] ?)?(?:inline |constexpr )*static\b", stmt, re.S)
        # A const or constexpr variable at namespace scope has internal linkage as well.
        is_const_variable = stmt.endswith("=") and re.match(r"(?:constexpr|const)\b", stmt) and \
            not re.search(r"\b(?:extern|inline)\b", stmt)
        if not in_anon and not is_static and not is_const_variable:
            return
        if re.match(r"using\b(?!\s*" + IDENT + r"\s*=)", stmt):  # using-declarations and directives
            return
        name = declared_name(re.sub(r"\bstatic\b", "", stmt) if is_static else stmt)
        if name and not re.fullmatch(r"[A-Z][A-Z0-9_]*", name):  # a macro's use, such as TEST(...)
            ns = "::".join(s[1] for s in stack if s[0] == "ns")
            stmt = re.sub(r"\s+", " ", stmt)
            is_function = not stmt.endswith("=") and not stmt.startswith(("using ", "typedef ")) and \
                not re.match(r"(?:struct|class|union|enum)\b", stmt)
            names[(ns, name)].append((stmt, parameter_types(stmt, name) if is_function else None))

    start = 0
    pos = 0
    boundary = re.compile(r"[{};=]")
    while True:
        m = boundary.search(text, pos)
        if not m:
            break
        c = m.group(0)
        i = m.start()
        stmt = text[start:i]
        pos = i + 1
        if c == "{":
            if depth_other == 0:
                ns = re.search(r"\bnamespace\s*(" + IDENT + r"(?:::" + IDENT + r")*)?\s*$", stmt)
                if ns:
                    stack.append(("ns", ns.group(1)) if ns.group(1) else ("anon",))
                elif re.search(r'extern\s*""\s*$', stmt):
                    stack.append(("externc",))
                else:
                    record(stmt)
                    stack.append(("other",))
                    depth_other += 1
            else:
                stack.append(("other",))
                depth_other += 1
            start = pos
        elif c == "}":
            if stack and stack.pop()[0] == "other":
                depth_other -= 1
            start = pos
        elif c == ";":
            if depth_other == 0:
                record(stmt)
            start = pos
        elif c == "=":
            if depth_other or text[pos:pos + 1] == "=" or re.search(r"[=!<>+\-*/%&|^]$", stmt.rstrip()):
                continue
            if any(stmt.count(a) > stmt.count(b) for a, b in ("()", "<>", "[]")):
                continue  # a default argument, a template's default or a lambda's capture
            # A variable or alias: the name stands before the '='; the initialiser runs to the ';'.
            end, depth = pos, 0
            while end < len(text) and not (text[end] == ";" and depth <= 0):
                if text[end] in "({[":
                    depth += 1
                elif text[end] in ")}]":
                    depth -= 1
                end += 1
            if re.match(r"\s*using\b", stmt):
                record(stmt + "=" + text[pos:end])
            else:
                record(stmt + "=")
            pos = start = end + 1
    return names


def main(members_file):
    members = defaultdict(list)
    for line in open(members_file, encoding="utf-8"):
        line = line.rstrip("\n")
        if line:
            target, source = line.split("\t", 1)
            members[target].append(source)
    clashes = []
    for target, sources in sorted(members.items()):
        seen = defaultdict(list)
        for source in sources:
            for key, texts in file_names(source).items():
                seen[key].append((source, texts))
        for (ns, name), found in sorted(seen.items()):
            files = sorted({source for source, _ in found})
            if len(files) < 2:
                continue
            entries = [(source, text, types) for source, texts in found for text, types in texts]
            if all(types is not None for _, _, types in entries):
                # Functions: overloads are fine, the same parameter types in two files are not.
                by_types = defaultdict(set)
                for source, _, types in entries:
                    by_types[types].add(source)
                files = sorted({f for sources in by_types.values() if len(sources) > 1 for f in sources})
                if not files:
                    continue
            elif len({text for _, text, _ in entries}) == 1 and entries[0][1].startswith("using "):
                continue  # the same alias twice (using X = Y; with the same Y) is allowed in one unit
            clashes.append(f"{target}: {name} ({ns or 'global'}) in {', '.join(files)}")
    for clash in clashes:
        print(clash)
    if clashes:
        print(f"{len(clashes)} name(s) defined by more than one source of a batched target: make each"
              " unique (rename it, or make one shared function of a copy)")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
