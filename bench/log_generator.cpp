/*
 * Writes made-up host sessions to a stdio file, each with a dial-up, a login, a few screens and a
 * logout. generate_log opens the file and calls session() until written() reaches the size or
 * failed() reports an error. session() chooses the screens, which build their lines as strings and
 * send them through line() to bytes(), where they are counted. All random choices come from pick()
 * on one generator, so a draw added or dropped changes what follows for the same seed. The kind of
 * year is drawn once a session and shared by its dates.
 */
#include "log_generator.h"

#include "sjis.h"

#include <cstdio>
#include <random>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace dtfix::bench {
namespace {

using testing::sjis;

// mail(), board() and library() draw an index with pick(16), so that number has to follow the
// length of this array.
const char* const PHRASES[] = {
    "あけましておめでとうございます。",
    "今年もよろしくお願いします。",
    "昨日のオフ会は楽しかったですね。",
    "ダウンロードしたファイルが壊れているようです。",
    "２０００年問題で日付がおかしくなりました。",
    "来週の土曜日に集まりましょう。",
    "新しいモデムを買いました。",
    "通信速度が遅くて困っています。",
    "このボードの趣旨に合わない書き込みは削除します。",
    "返事が遅くなってすみません。",
    "ログを整理していたら昔のメールが出てきました。",
    "それでは、また。",
    "ＰＣ－９８０１で動くソフトを探しています。",
    "電話代が心配です（笑）",
    "管理人さん、いつもありがとうございます。",
    "雪が積もって電車が止まりました。",
};

// The pick(7) in mail() and board() has to follow the length of this array.
const char* const NAMES[] = {"sysop", "taro", "hanako", "jiro", "keiko", "guest42", "ichiro"};

class Writer {
public:
    Writer(std::FILE* out, std::uint32_t seed, Density density, bool hard_lines)
        : out_(out),
          random_(seed),
          hard_(hard_lines),
          body_factor_(density == Density::sparse ? 10 : 1),
          library_least_(density == Density::sparse ? 1 : 2),
          library_spread_(density == Density::sparse ? 2 : 10) {
        // Converting the texts once here leaves the sessions only ready strings to join.
        for (const char* p : PHRASES) phrases_.push_back(sjis(p));
        mail_prompt_ = sjis("Ｍail Ｃommand: ");
        main_prompt_ = sjis("ＭＡＩＮ Ｃommand: ");
        board_prompt_ = sjis("Ｂoard Ｃommand: ");
        userboard_prompt_ = sjis("ＵserＢoard Ｃommand: ");
        library_prompt_ = sjis("Ｌib Ｃommand: ");
        system_prompt_ = sjis("ＳysＣommand [H,L,Q]: ");
        board_menu_ = sjis("  ＝＝＝ Ｂoard Ｓystem Ｃommand Ｍenu ＝＝＝");
        mail_marker_ = sjis(" ▼ Ｓtart  of Ｍail Ｎo.");
        board_marker_ = sjis(" ▼ [Ｂ");
        userboard_marker_ = sjis(" ▼ [ＵＢ");
        message_tail_ = sjis("] Ｓtart  of Ｍsg  Ｎo.");
        end_mail_ = sjis(" ▲ Ｅnd  of Ｍail");
        date_ = sjis("Ｄate: ");
        last_login_ = sjis("Ｌast  Ｌogin : ");
        now_time_ = sjis("Ｎow    Ｔime : ");
        login_time_ = sjis("Ｌogin  Ｔime : ");
        log_list_ = sjis("Ｌogin  E:abort");
        nen_ = sjis("年");
        tsuki_ = sjis("月");
        hi_ = sjis("日");
        ji_ = sjis("時");
        fun_ = sjis("分");
        byo_ = sjis("秒");
        from_ = sjis("差出人 : ");
        to_ = sjis("宛先   : ");
        subject_ = sjis("件名   : ");
        title_ = sjis("題名   : ");
        poster_ = sjis("投稿者 : ");
        welcome_ = sjis("ペルモダ BBS へようこそ");
        bye_ = sjis("ご利用ありがとうございました。");
    }

    std::uint64_t written() const { return written_; }
    // The error flag of a stream stays set, so one look between sessions finds a failed write from
    // anywhere in the last one.
    bool failed() const { return std::ferror(out_) != 0; }

    // One connection: login, a few screens, logout.
    void session() {
        // Has to be drawn before the first time line, because year() reads it for each date up to
        // the next session. Three sessions in four are damaged; a log can mix both kinds, a
        // session cannot.
        damaged_ = pick(4) != 0;  // most sessions come from 2000 on
        line("ATDT0312345678");
        line("CONNECT 9600");
        line("");
        line(welcome_);
        time_line(last_login_);
        time_line(now_time_);
        // Three to seven screens. Out of five equal chances mail has two, each kind of board one
        // and the library one.
        const int screens = 3 + pick(5);
        for (int i = 0; i < screens; ++i) {
            line(main_prompt_ + "M");
            switch (pick(5)) {
            case 0:
            case 1:
                mail();
                break;
            case 2:
                board(false);
                break;
            case 3:
                board(true);
                break;
            default:
                library();
                break;
            }
        }
        line(main_prompt_ + "S");
        log_list();
        line(main_prompt_ + "G");
        time_line(login_time_);
        line(bye_);
        line("NO CARRIER");
    }

private:
    // Gives 0 to n - 1. n must be above 0, since the remainder would otherwise divide by zero.
    int pick(int n) { return static_cast<int>(random_() % static_cast<std::uint32_t>(n)); }
    static std::string number(int value) { return std::to_string(value); }
    // Values from 0 up, as "%2d" and "%.2d" print them.
    static std::string padded(int value) { return filled(value, ' '); }
    static std::string two_digits(int value) { return filled(value, '0'); }
    // One fill character is enough, because a value from 0 up has at least one digit: 7 becomes "
    // 7" or "07", while 12 stays as it is.
    static std::string filled(int value, char fill) {
        std::string text = number(value);
        if (text.size() < 2) text.insert(text.begin(), fill);
        return text;
    }
    // The year as the host wrote it: 100 (damaged) or 99 in two-digit
    // layouts, 19100 or 1999 in four-digit ones.
    std::string year(bool four_digits) {
        // The damaged years are 19100 to 19102, or 100 to 102 in the short form. Each call draws
        // anew, so the dates of a session follow no order.
        if (four_digits) return damaged_ ? "191" + two_digits(pick(3)) : "1999";
        return damaged_ ? "10" + number(pick(3)) : "99";
    }
    // Days stop at 28, which every month has. A damaged date looks like "100/01/05 09:03:07".
    std::string slash_date() {
        return year(false) + "/" + two_digits(1 + pick(12)) + "/" + two_digits(1 + pick(28)) + " " +
               two_digits(pick(24)) + ":" + two_digits(pick(60)) + ":" + two_digits(pick(60));
    }

public:
    // Public because generate_log adds end marks, which take no line end.
    void bytes(const std::string& text) {
        std::fwrite(text.data(), 1, text.size(), out_);
        written_ += text.size();
    }

private:
    void line(const std::string& text) { bytes(text + "\r\n"); }
    // Phrases up to at least `least` bytes.
    std::string phrases(std::size_t least) {
        // Only whole phrases are added, so no character is cut, and the result can pass `least` by
        // less than one phrase.
        std::string text;
        while (text.size() < least)
            text += phrases_[static_cast<std::size_t>(pick(static_cast<int>(phrases_.size())))];
        return text;
    }
    // A length around or beyond a chunk of 1023 bytes.
    std::size_t long_length() {
        // The zero to two bytes added below fill the gaps between these lengths: 1016 can become
        // 1018, and 1022 can become 1023 or 1024.
        static constexpr std::size_t LENGTHS[] = {1000, 1016, 1021, 1022, 1023, 1024, 1040, 2046, 3000};
        return LENGTHS[pick(static_cast<int>(std::size(LENGTHS)))] + static_cast<std::size_t>(pick(3));
    }
    // A dated line, now and then with a long tail.
    void dated_line(const std::string& text) {
        // hard_ is tested first, so a log without hard lines spends no draw here. The tail stands
        // behind the date, which therefore stays in the first chunk of its line.
        if (hard_ && pick(8) == 0)
            line(text + "  " + std::string(long_length(), 'x'));
        else
            line(text);
    }
    void body(int lines) {
        for (int i = 0; i < lines * body_factor_; ++i) {
            if (hard_ && pick(30) == 0) {
                // The leading spaces, none to two, shift the two-byte characters against the chunk
                // limit, so that a cut can fall between two characters or inside one.
                line(std::string(static_cast<std::size_t>(pick(3)), ' ') + phrases(long_length()));
                continue;
            }
            std::string text;
            const int parts = 1 + pick(3);
            for (int p = 0; p < parts; ++p)
                text += phrases_[static_cast<std::size_t>(pick(static_cast<int>(phrases_.size())))];
            line(text);
        }
    }
    void time_line(const std::string& key) {
        // Month, day and time are padded with a space, not a zero, so January 5 gives " 1" and "
        // 5" in front of their units.
        dated_line(key + year(true) + nen_ + padded(1 + pick(12)) + tsuki_ + padded(1 + pick(28)) + hi_ +
                   " " + padded(pick(24)) + ji_ + padded(pick(60)) + fun_ + padded(pick(60)) + byo_);
    }
    // Counted from the marker line as 1, sender, receiver and subject put the dated line fifth,
    // the place where reference_repair rewrites a mail header. An extra line in between would
    // leave the date unrepaired.
    void mail() {
        line(mail_prompt_ + "L");
        const int mails = 1 + pick(4);
        for (int m = 0; m < mails; ++m) {
            line(mail_prompt_ + "R");
            line("");
            line(mail_marker_ + number(1 + pick(300)));
            line(from_ + NAMES[pick(7)]);
            line(to_ + NAMES[pick(7)]);
            if (hard_ && pick(6) == 0)
                line(subject_ + phrases(long_length()));
            else
                line(subject_ + phrases_[static_cast<std::size_t>(pick(16))]);
            // Two dates of six numbers each make the twelve fields that reference_repair scans in
            // a mail header.
            dated_line(date_ + slash_date() + "               " + date_ + slash_date());
            body(3 + pick(20));
            line(end_mail_);
        }
        line(mail_prompt_ + "Q");
    }
    void board(bool user) {
        if (pick(3) == 0) line(board_menu_);
        const std::string& prompt = user ? userboard_prompt_ : board_prompt_;
        const int messages = 1 + pick(6);
        // As in mail(), the dated line must come fifth: marker, title, poster and dashes stand
        // before it.
        for (int m = 0; m < messages; ++m) {
            line(prompt + "R");
            line("");
            line((user ? userboard_marker_ : board_marker_) + number(1 + pick(20)) + message_tail_ +
                 number(1 + pick(5000)));
            line(title_ + phrases_[static_cast<std::size_t>(pick(16))]);
            line(poster_ + NAMES[pick(7)]);
            line("--------------------------------------------");
            // Drawn ahead of the body because the dated line announces it: 5 gives
            // "5line(300byte)". With the six numbers of the date this makes eight fields.
            const int lines = 2 + pick(15);
            dated_line(date_ + slash_date() + "  " + number(lines) + "line(" + number(lines * 60) + "byte)");
            body(lines);
        }
        line(prompt + "Q");
    }
    void library() {
        line(library_prompt_ + "L");
        // A dense log gets 2 to 11 entries, a sparse one 1 or 2.
        const int entries = library_least_ + pick(library_spread_);
        for (int e = 0; e < entries; ++e) {
            line("  No. " + number(1 + pick(900)) + "  file" + number(pick(1000)) + ".lzh   " +
                 phrases_[static_cast<std::size_t>(pick(16))]);
            dated_line(date_ + slash_date());
        }
        line(library_prompt_ + "Q");
    }
    void log_list() {
        line(system_prompt_ + "L");
        const int entries = 1 + pick(5);
        for (int e = 0; e < entries; ++e)
            dated_line("   " + year(false) + nen_ + number(1 + pick(12)) + tsuki_ + number(1 + pick(28)) +
                       hi_ + "  " + number(1 + pick(9)) + log_list_);
        line(system_prompt_ + "Q");
    }

    // Borrowed: generate_log opens and closes it.
    std::FILE* out_;
    std::mt19937 random_;
    bool hard_;
    std::uint64_t written_ = 0;
    bool damaged_ = true;
    int body_factor_;  // body lines for each one of a dense log
    int library_least_;  // entries of a library list: this many
    int library_spread_;  // and fewer than this many more
    std::vector<std::string> phrases_;
    std::string mail_prompt_, main_prompt_, board_prompt_, userboard_prompt_, library_prompt_, system_prompt_,
        board_menu_, mail_marker_, board_marker_, userboard_marker_, message_tail_, end_mail_, date_,
        last_login_, now_time_, login_time_, log_list_, nen_, tsuki_, hi_, ji_, fun_, byo_, from_, to_,
        subject_, title_, poster_, welcome_, bye_;
};

}  // namespace

bool generate_log(const std::string& path, std::uint64_t size, std::uint32_t seed, Density density,
                  bool hard_lines) {
    // Binary mode keeps the CR LF pairs as written, also on Windows, where text mode would add
    // another CR to each.
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return false;
    // The buffer has to be set before the first write to the stream.
    std::setvbuf(out, nullptr, _IOFBF, 1 << 20);
    Writer writer(out, seed, density, hard_lines);
    while (writer.written() < size && !writer.failed()) writer.session();
    if (hard_lines) {
        writer.bytes("\x1a");
        // These are the two cases behind an end mark: reference_repair copies a later session raw,
        // and drops a run of nothing but marks.
        if (seed % 2 == 1)
            writer.session();
        else
            writer.bytes("\x1a");
    }
    // Read before fclose, after which the stream may no longer be used. fclose writes out what is
    // still buffered, so its result counts too.
    const bool ok = !writer.failed();
    return std::fclose(out) == 0 && ok;
}

}  // namespace dtfix::bench
