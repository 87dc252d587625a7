// The banner that every run prints and the usage text, as Shift-JIS bytes.
// Each is shown readable in the comment above it, with its length.
#pragma once

#include <array>
#include <string_view>

#include "files/text_stream.h"

namespace dtfix {

// clang-format off
// ペルモダ２０００年問題ログ修復ツール Version 1.00β1\n (53 bytes)
inline constexpr std::string_view BANNER_TITLE = "\x83\x79\x83\x8b\x83\x82\x83\x5f\x82\x51\x82\x4f\x82\x4f\x82\x4f\x94\x4e\x96\xe2\x91\xe8\x83\x8d\x83\x4f\x8f\x43\x95\x9c\x83\x63\x81\x5b\x83\x8b Version 1.00\x83\xc0" "1\n";
inline constexpr std::string_view BANNER_COPYRIGHT =
    "Copyright (c) 2026 the dtfix authors. MIT License.\n";

inline constexpr std::array<std::string_view, 3> BANNER = {
    BANNER_TITLE, BANNER_COPYRIGHT, "\n"};

inline constexpr std::array<std::string_view, 15> USAGE = {
    //  << 使用方法 >>\n (16 bytes)
    " << \x8e\x67\x97\x70\x95\xfb\x96\x40 >>\n",
    "\n",  // (empty line)
    //   DTFIX LogFile\n (16 bytes)
    "  DTFIX LogFile\n",
    "\n",  // (empty line)
    //   【機能概要】\n (15 bytes)
    "  \x81\x79\x8b\x40\x94\x5c\x8a\x54\x97\x76\x81\x7a\n",
    //   ２０００年問題の発生しているペルモダログを修復します。\n (57 bytes)
    "  \x82\x51\x82\x4f\x82\x4f\x82\x4f\x94\x4e\x96\xe2\x91\xe8\x82\xcc\x94\xad\x90\xb6\x82\xb5\x82\xc4\x82\xa2\x82\xe9\x83\x79\x83\x8b\x83\x82\x83\x5f\x83\x8d\x83\x4f\x82\xf0\x8f\x43\x95\x9c\x82\xb5\x82\xdc\x82\xb7\x81\x42\n",
    //   修復には、ログファイルと同じサイズの空き領域が必要です。\n (59 bytes)
    "  \x8f\x43\x95\x9c\x82\xc9\x82\xcd\x81\x41\x83\x8d\x83\x4f\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xc6\x93\xaf\x82\xb6\x83\x54\x83\x43\x83\x59\x82\xcc\x8b\xf3\x82\xab\x97\xcc\x88\xe6\x82\xaa\x95\x4b\x97\x76\x82\xc5\x82\xb7\x81\x42\n",
    //   カラーログは修復できませんので、ご注意ください。\n (51 bytes)
    "  \x83\x4a\x83\x89\x81\x5b\x83\x8d\x83\x4f\x82\xcd\x8f\x43\x95\x9c\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x82\xcc\x82\xc5\x81\x41\x82\xb2\x92\x8d\x88\xd3\x82\xad\x82\xbe\x82\xb3\x82\xa2\x81\x42\n",
    "\n",  // (empty line)
    //   【動作説明】\n (15 bytes)
    "  \x81\x79\x93\xae\x8d\xec\x90\xe0\x96\xbe\x81\x7a\n",
    //   オフ書きツールで参照していそうな、ログ中の日付の２０００年問題を\n (67 bytes)
    "  \x83\x49\x83\x74\x8f\x91\x82\xab\x83\x63\x81\x5b\x83\x8b\x82\xc5\x8e\x51\x8f\xc6\x82\xb5\x82\xc4\x82\xa2\x82\xbb\x82\xa4\x82\xc8\x81\x41\x83\x8d\x83\x4f\x92\x86\x82\xcc\x93\xfa\x95\x74\x82\xcc\x82\x51\x82\x4f\x82\x4f\x82\x4f\x94\x4e\x96\xe2\x91\xe8\x82\xf0\n",
    //   修復します。\n (15 bytes)
    "  \x8f\x43\x95\x9c\x82\xb5\x82\xdc\x82\xb7\x81\x42\n",
    //   修復部位は、以下の通りです。\n (31 bytes)
    "  \x8f\x43\x95\x9c\x95\x94\x88\xca\x82\xcd\x81\x41\x88\xc8\x89\xba\x82\xcc\x92\xca\x82\xe8\x82\xc5\x82\xb7\x81\x42\n",
    //     メール、ボード／ユーザーボードメッセージ、ライブラリ、\n (59 bytes)
    "    \x83\x81\x81\x5b\x83\x8b\x81\x41\x83\x7b\x81\x5b\x83\x68\x81\x5e\x83\x86\x81\x5b\x83\x55\x81\x5b\x83\x7b\x81\x5b\x83\x68\x83\x81\x83\x62\x83\x5a\x81\x5b\x83\x57\x81\x41\x83\x89\x83\x43\x83\x75\x83\x89\x83\x8a\x81\x41\n",
    //     ログリスト、ラストログイン、現在時刻、ログイン時刻\n (55 bytes)
    "    \x83\x8d\x83\x4f\x83\x8a\x83\x58\x83\x67\x81\x41\x83\x89\x83\x58\x83\x67\x83\x8d\x83\x4f\x83\x43\x83\x93\x81\x41\x8c\xbb\x8d\xdd\x8e\x9e\x8d\x8f\x81\x41\x83\x8d\x83\x4f\x83\x43\x83\x93\x8e\x9e\x8d\x8f\n",
};
// clang-format on

// The options, after the usage text in the help.
inline constexpr std::array<std::string_view, 20> OPTIONS = {
    "\n",
    "  Options, before or after the logs:\n",
    "    -n, --dry-run   show the lines that would change, and write nothing\n",
    "    -f, --force     repair a file that does not look like a text log;\n",
    "                    with -o, replace an existing output file too\n",
    "    -o, --output-dir DIR\n",
    "                    write each repair to DIR, the log left as it is\n",
    "    -c, --stdout    write the repair to standard output, the log left\n",
    "                    as it is; messages go to standard error\n",
    "    --encoding=auto|shift-jis|utf-8|euc-jp\n",
    "                    the logs' encoding; auto (the default) tells it from\n",
    "                    each log, and a log in which none can be told is Shift-JIS\n",
    "    -h, --help      show this help\n",
    "    -V, --version   show the version\n",
    "    --              end of the options, for a log whose name begins with -\n",
    "  Several logs are repaired one after the other, and counted at the end.\n",
    "  The log - is standard input, repaired to standard output as with -c.\n",
    "  A folder means the files in it and below. Of a folder's files, or of\n",
    "  several files named, only the ones with dates to repair are written\n",
    "  (with -o, all of them, the others as they stand).\n",
};

// Writes the three banner texts to `out`.
void print_banner(TextStream& out);
// Writes the fifteen usage texts to `out`.
void print_usage(TextStream& out);
// Writes the options of the help to `out`.
void print_options(TextStream& out);

}  // namespace dtfix
