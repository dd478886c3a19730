"""The whole conversion table of each code page, from the Linux build under a locale of that character set and from
the Windows build under Wine, compared entry by entry: one test a locale.

Where Windows can have the page as its system code page, Wine runs under the same locale and the table is of
CP_ACP; for the others (UTF-8, ISO-8859-x, KOI8, EUC-JP) it is asked for the page by number. Wine runs in a prefix
of its own, beside the one of the Win32 tests, whose session this leaves alone.

Run: python3 -m pytest tests/win32/codepage_comparison.py --linux-build build/default --windows-build build/windows
"""

import concurrent.futures
import os
import shutil
import subprocess
import sys

import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from codepage_differences import compare  # noqa: E402

# LOCALE: (localedef's source, its charmap, the page Wine should report, what Wine is asked for: None for the
# system's code page).
CASES = {
    "th_TH.TIS-620": ("th_TH", "TIS-620", 874, None),
    "th_TH.ISO-8859-11": ("th_TH", "ISO-8859-11", 874, None),
    "ja_JP.SJIS": ("ja_JP", "SHIFT_JIS", 932, None),
    "ja_JP.SHIFT_JISX0213": ("ja_JP", "SHIFT_JISX0213", 932, None),
    "zh_CN.GBK": ("zh_CN", "GBK", 936, None),
    "zh_CN.GB2312": ("zh_CN", "GB2312", 936, None),
    "ko_KR.CP949": ("ko_KR", "CP949", 949, None),
    "ko_KR.EUC-KR": ("ko_KR", "EUC-KR", 949, None),
    "zh_TW.BIG5": ("zh_TW", "BIG5", 950, None),
    "cs_CZ.CP1250": ("cs_CZ", "CP1250", 1250, None),
    "ru_RU.CP1251": ("ru_RU", "CP1251", 1251, None),
    "en_US.CP1252": ("en_US", "CP1252", 1252, None),
    "el_GR.CP1253": ("el_GR", "CP1253", 1253, None),
    "tr_TR.CP1254": ("tr_TR", "CP1254", 1254, None),
    "he_IL.CP1255": ("he_IL", "CP1255", 1255, None),
    "ar_SA.CP1256": ("ar_SA", "CP1256", 1256, None),
    "lt_LT.CP1257": ("lt_LT", "CP1257", 1257, None),
    "vi_VN.CP1258": ("vi_VN", "CP1258", 1258, None),
    "C.UTF-8": ("C", "UTF-8", 65001, "65001"),
    "en_US.ISO-8859-1": ("en_US", "ISO-8859-1", 28591, "28591"),
    "pl_PL.ISO-8859-2": ("pl_PL", "ISO-8859-2", 28592, "28592"),
    "mt_MT.ISO-8859-3": ("mt_MT", "ISO-8859-3", 28593, "28593"),
    "et_EE.ISO-8859-4": ("et_EE", "ISO-8859-4", 28594, "28594"),
    "ru_RU.ISO-8859-5": ("ru_RU", "ISO-8859-5", 28595, "28595"),
    "ar_SA.ISO-8859-6": ("ar_SA", "ISO-8859-6", 28596, "28596"),
    "el_GR.ISO-8859-7": ("el_GR", "ISO-8859-7", 28597, "28597"),
    "he_IL.ISO-8859-8": ("he_IL", "ISO-8859-8", 28598, "28598"),
    "tr_TR.ISO-8859-9": ("tr_TR", "ISO-8859-9", 28599, "28599"),
    "lt_LT.ISO-8859-13": ("lt_LT", "ISO-8859-13", 28603, "28603"),
    "fr_FR.ISO-8859-15": ("fr_FR", "ISO-8859-15", 28605, "28605"),
    "ru_RU.KOI8-R": ("ru_RU", "KOI8-R", 20866, "20866"),
    "uk_UA.KOI8-U": ("uk_UA", "KOI8-U", 21866, "21866"),
    "ja_JP.EUC-JP": ("ja_JP", "EUC-JP", 20932, "20932"),
    "ja_JP.EUC-JP-MS": ("ja_JP", "EUC-JP-MS", 20932, "20932"),
}


class Tables:
    """Where one comparison's locales and tables are, and how to make them."""

    def __init__(self, linux, windows):
        self.linux = linux
        self.windows = windows
        self.work = os.path.join(windows, "codepage-compare")
        self.locales = os.path.join(self.work, "locales")
        self.env = dict(os.environ, WINEPREFIX=os.path.join(windows, "wineprefix-codepages"), WINEARCH="win64",
                        WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
        for name in ("WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "DISPLAY"):
            self.env.pop(name, None)

    def paths(self, locale):
        return os.path.join(self.work, locale + ".linux"), os.path.join(self.work, locale + ".windows")

    def make(self, locale):
        """Compiles the locale and writes both tables; what went wrong, or None."""
        source, charmap, _, argument = CASES[locale]
        linux_table, windows_table = self.paths(locale)
        compiled = os.path.join(self.locales, locale)
        shutil.rmtree(compiled, ignore_errors=True)
        # Exit status 1 means warnings only; the locale is written all the same.
        subprocess.run(["localedef", "-c", "--no-archive", "-i", source, "-f", charmap, compiled],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not os.path.exists(os.path.join(compiled, "LC_CTYPE")):
            return "localedef could not compile it"
        env = dict(self.env, LOCPATH=self.locales, LC_ALL=locale)
        linux_program = os.path.join(self.linux, "tests", "unit", "codepage_table")
        if not self._runs([linux_program, linux_table], env, 60):
            return "the Linux table program failed"
        arguments = ["Z:" + windows_table.replace("/", "\\")] + ([argument] if argument else [])
        windows_program = os.path.join(self.windows, "tests", "win32", "codepage_table.exe")
        if not self._runs(["wine", windows_program, *arguments], env, 120):
            return "the Windows table program failed under Wine"
        return None

    @staticmethod
    def _runs(command, env, timeout):
        try:
            return subprocess.run(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                  timeout=timeout).returncode == 0
        except subprocess.TimeoutExpired:
            return False


@pytest.fixture(scope="module")
def tables(request):
    """The prefix made once, then every locale's tables made side by side; each test reads its own."""
    config = request.config
    linux = config.getoption("linux_build")
    windows = config.getoption("windows_build")
    if not linux or not windows:
        pytest.fail("--linux-build and --windows-build are required", pytrace=False)
    if not os.access(os.path.join(linux, "tests", "unit", "codepage_table"), os.X_OK):
        pytest.fail(f"no Linux build with tests/unit/codepage_table in {linux}: build the default preset first "
                    "(or configure IDELAUNCH_LINUX_BUILD)", pytrace=False)
    made = Tables(os.path.abspath(linux), os.path.abspath(windows))
    os.makedirs(made.locales, exist_ok=True)
    if not os.path.isfile(os.path.join(made.env["WINEPREFIX"], "system.reg")):
        try:
            subprocess.run(["wineboot", "-i"], env=made.env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=180)
        except subprocess.TimeoutExpired:
            pass
    # One at a time, 34 Wine starts would take most of the test's time.
    with concurrent.futures.ThreadPoolExecutor(max_workers=min(8, os.cpu_count() or 1)) as pool:
        problems = dict(zip(CASES, pool.map(made.make, CASES)))
    yield made, problems
    subprocess.run(["wineserver", "-k"], env=made.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def _count(path, accept):
    with open(path, encoding="utf-8", errors="replace") as table:
        return sum(1 for line in table if accept(line))


def _is_pair(line):
    parts = line.split(" ")
    return parts[0] == "D" and len(parts) > 1 and len(parts[1]) == 4 and all(c in "0123456789abcdef"
                                                                             for c in parts[1])


@pytest.mark.parametrize("locale", list(CASES))
def test_codepage(tables, locale):
    made, problems = tables
    page = CASES[locale][2]
    assert problems[locale] is None, f"{locale}: {problems[locale]}"
    linux_table, windows_table = made.paths(locale)
    with open(windows_table, encoding="utf-8", errors="replace") as table:
        reported = table.readline().rstrip("\n")
    assert reported == f"# {page}", f"{locale}: Wine converted with code page '{reported[2:]}', not {page}"
    deliberate, differences = compare(linux_table, windows_table)
    entries = _count(windows_table, lambda line: line.strip() != "")
    first = "".join("\n  " + line for line in differences[:5])
    assert not differences, f"{locale} ({page}): {len(differences)} of {entries} entries differ; first:{first}"
    units = _count(windows_table, lambda line: line.startswith("E "))
    pairs = _count(windows_table, _is_pair)
    # A table cut short compares equal on what it has: both must cover the whole page.
    assert units > 65000, f"{locale} ({page}): only {units} unit entries in Windows' table"
    assert pairs >= 32768, f"{locale} ({page}): only {pairs} byte pairs in Windows' table"
    if deliberate:
        print(f"{locale}: besides {deliberate} where Linux keeps the text after a sequence the end cuts short")
