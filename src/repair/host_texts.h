// The host's texts that the program looks for and the formats that it
// writes, as Shift-JIS bytes. Each is shown readable in the comment above
// it, with its length.
#pragma once

#include <string_view>

namespace dtfix {

// clang-format off
// Command prompts, menu titles and start markers (screen detection).
// Ｍail Ｃommand: (15 bytes)
inline constexpr std::string_view MAIL_PROMPT = "\x82\x6c" "ail \x82\x62ommand:";
// ＭＡＩＮ Ｃommand: (18 bytes)
inline constexpr std::string_view MAIN_PROMPT = "\x82\x6c\x82\x60\x82\x68\x82\x6d \x82\x62ommand:";
// Ｂoard Ｃommand: (16 bytes)
inline constexpr std::string_view BOARD_PROMPT = "\x82\x61oard \x82\x62ommand:";
// ＵserＢoard Ｃommand: (21 bytes)
inline constexpr std::string_view USERBOARD_PROMPT = "\x82\x74ser\x82\x61oard \x82\x62ommand:";
// Ｌib Ｃommand: (14 bytes)
inline constexpr std::string_view LIBRARY_PROMPT = "\x82\x6bib \x82\x62ommand:";
// Ｐrofile Ｃommand: (18 bytes)
inline constexpr std::string_view PROFILE_PROMPT = "\x82\x6frofile \x82\x62ommand:";
// ＳysＣommand [ (14 bytes)
inline constexpr std::string_view SYSTEM_PROMPT = "\x82\x72ys\x82\x62ommand [";
// Ｂoard Ｓystem Ｃommand Ｍenu (29 bytes)
inline constexpr std::string_view BOARD_MENU = "\x82\x61oard \x82\x72ystem \x82\x62ommand \x82\x6c" "enu";
// ＵserＢoard Ｓystem Ｃommand Ｍenu (34 bytes)
inline constexpr std::string_view USERBOARD_MENU = "\x82\x74ser\x82\x61oard \x82\x72ystem \x82\x62ommand \x82\x6c" "enu";
//  ▼ Ｓtart  of Ｍail Ｎo. (25 bytes)
inline constexpr std::string_view MAIL_MARKER = " \x81\xa5 \x82\x72tart  of \x82\x6c" "ail \x82\x6do.";
//  ▼ [Ｂ (7 bytes)
inline constexpr std::string_view BOARD_MARKER = " \x81\xa5 [\x82\x61";
//  ▼ [ＵＢ (9 bytes)
inline constexpr std::string_view USERBOARD_MARKER = " \x81\xa5 [\x82\x74\x82\x61";
// ] Ｓtart  of Ｍsg  Ｎo. (23 bytes)
inline constexpr std::string_view MESSAGE_MARKER_TAIL = "] \x82\x72tart  of \x82\x6csg  \x82\x6do.";

// The date key of mail, message and library headers, and the keys of the
// log-list, last-login, current-time and login-time lines.
// Ｄate:  (7 bytes)
inline constexpr std::string_view DATE_KEY = "\x82\x63" "ate: ";
// Ｌogin  E:abort (15 bytes)
inline constexpr std::string_view LOG_LIST_KEY = "\x82\x6bogin  E:abort";
// Ｌast  Ｌogin :  (16 bytes)
inline constexpr std::string_view LAST_LOGIN_KEY = "\x82\x6b" "ast  \x82\x6bogin : ";
// Ｎow    Ｔime :  (16 bytes)
inline constexpr std::string_view NOW_TIME_KEY = "\x82\x6dow    \x82\x73ime : ";
// Ｌogin  Ｔime :  (16 bytes)
inline constexpr std::string_view LOGIN_TIME_KEY = "\x82\x6bogin  \x82\x73ime : ";

// What the repair rules read and write.
// Ｄate: %d/%d/%d %d:%d:%d               Ｄate: %d/%d/%d %d:%d:%d\n (64 bytes)
inline constexpr std::string_view MAIL_INPUT = "\x82\x63" "ate: %d/%d/%d %d:%d:%d               \x82\x63" "ate: %d/%d/%d %d:%d:%d\n";
// Ｄate: %.2d/%.2d/%.2d %.2d:%.2d:%.2d               Ｄate: %.2d/%.2d/%.2d %.2d:%.2d:%.2d\n (88 bytes)
inline constexpr std::string_view MAIL_OUTPUT = "\x82\x63" "ate: %.2d/%.2d/%.2d %.2d:%.2d:%.2d               \x82\x63" "ate: %.2d/%.2d/%.2d %.2d:%.2d:%.2d\n";
// Ｄate: %d/%d/%d %d:%d:%d  %dline(%dbyte)\n (41 bytes)
inline constexpr std::string_view MESSAGE_INPUT = "\x82\x63" "ate: %d/%d/%d %d:%d:%d  %dline(%dbyte)\n";
// Ｄate: %.2d/%.2d/%.2d %.2d:%.2d:%.2d  %dline(%dbyte)\n (53 bytes)
inline constexpr std::string_view MESSAGE_OUTPUT = "\x82\x63" "ate: %.2d/%.2d/%.2d %.2d:%.2d:%.2d  %dline(%dbyte)\n";
// Ｄate: %d/%d/%d %d:%d:%d\n (25 bytes)
inline constexpr std::string_view LIBRARY_INPUT = "\x82\x63" "ate: %d/%d/%d %d:%d:%d\n";
// Ｄate: %.2d/%.2d/%.2d %.2d:%.2d:%.2d\n (37 bytes)
inline constexpr std::string_view LIBRARY_OUTPUT = "\x82\x63" "ate: %.2d/%.2d/%.2d %.2d:%.2d:%.2d\n";
//    %d年%d月%d日  %dＬogin  E:abort\n (35 bytes)
inline constexpr std::string_view LOG_LIST_FORMAT = "   %d\x94\x4e%d\x8c\x8e%d\x93\xfa  %d\x82\x6bogin  E:abort\n";
// Ｌast  Ｌogin : %d年%2d月%2d日 %2d時%2d分%2d秒\n (47 bytes)
inline constexpr std::string_view LAST_LOGIN_FORMAT = "\x82\x6b" "ast  \x82\x6bogin : %d\x94\x4e%2d\x8c\x8e%2d\x93\xfa %2d\x8e\x9e%2d\x95\xaa%2d\x95\x62\n";
// Ｎow    Ｔime : %d年%2d月%2d日 %2d時%2d分%2d秒\n (47 bytes)
inline constexpr std::string_view NOW_TIME_FORMAT = "\x82\x6dow    \x82\x73ime : %d\x94\x4e%2d\x8c\x8e%2d\x93\xfa %2d\x8e\x9e%2d\x95\xaa%2d\x95\x62\n";
// Ｌogin  Ｔime : %d年%2d月%2d日 %2d時%2d分%2d秒\n (47 bytes)
inline constexpr std::string_view LOGIN_TIME_FORMAT = "\x82\x6bogin  \x82\x73ime : %d\x94\x4e%2d\x8c\x8e%2d\x93\xfa %2d\x8e\x9e%2d\x95\xaa%2d\x95\x62\n";
// clang-format on

}  // namespace dtfix
