// vrdtool dbinfo FILE [--password TEXT | --password-file F]
//   The main header and blocks as stored, read under the database lock,
//   one "name value" line each, in this order: header_offset, signature,
//   header_size, format_version, page_size, pages_per_extent,
//   total_page_count, last_used_page, change_counter, commit_state,
//   encrypted, cipher_block_size, cipher_id, check_crc, lock_block_size,
//   next_object_id, needs_repair; with a password, "password ok" last.
//   Integers are decimal; format_version is the shortest text that reads
//   back to the same double, with a decimal point whatever the regional
//   settings (it is a field of the file format, not a value shown to a
//   user). needs_repair is 1 when the commit state is not 2 or the format
//   is the old one.
// vrdtool pages FILE [--password TEXT | --password-file F]
//   One line per page from 0 to total_page_count - 1, read raw without any
//   lock: PAGENO USED TYPE VERSION NEXT OWNER CIPHERID CRC. USED is the PFS
//   bit; the page header fields are decimal, or "-" for a page past the end
//   of the file; CRC is plain, ok, bad or unchecked (file_inspection.h).

#include <charconv>
#include <cstdio>
#include <string>

#include "engine/storage/file/file_inspection.h"
#include "tools/vrdtool/commands.h"
#include "tools/vrdtool/password_input.h"

namespace vrdtool {

namespace {

std::string ShortestReal(double value) {
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

const char* CrcText(vrd::TVRDPageCrc crc) {
    switch (crc) {
        case vrd::TVRDPageCrc::Ok:
            return "ok";
        case vrd::TVRDPageCrc::Bad:
            return "bad";
        case vrd::TVRDPageCrc::Unchecked:
            return "unchecked";
        case vrd::TVRDPageCrc::Plain:
            break;
    }
    return "plain";
}

}  // namespace

int CmdDbInfo(const Args& args) {
    FileArgs parsed;
    ParseFileArgs(args, parsed);
    const vrd::TVRDFileInfo info = vrd::ReadFileInfo(parsed.file, parsed.password);
    const vrd::TVRDDatabaseHeader& h = info.Header;
    std::printf("header_offset %lld\n", static_cast<long long>(info.HeaderOffset));
    std::printf("signature %.*s\n", int(sizeof h.Signature), h.Signature);
    std::printf("header_size %d\n", h.HeaderSize);
    std::printf("format_version %s\n", ShortestReal(h.FormatVersion).c_str());
    std::printf("page_size %u\n", unsigned(h.PageSize));
    std::printf("pages_per_extent %u\n", unsigned(h.PagesPerExtent));
    std::printf("total_page_count %d\n", h.TotalPageCount);
    std::printf("last_used_page %d\n", h.LastUsedPage);
    std::printf("change_counter %d\n", h.ChangeCounter);
    std::printf("commit_state %u\n", unsigned(h.CommitState));
    std::printf("encrypted %u\n", unsigned(h.Encrypted));
    std::printf("cipher_block_size %d\n", info.CipherBlockSize);
    std::printf("cipher_id %u\n", unsigned(info.CipherId));
    std::printf("check_crc %u\n", unsigned(info.CheckCrc));
    std::printf("lock_block_size %d\n", info.LockBlockSize);
    std::printf("next_object_id %d\n", info.NextObjectId);
    std::printf("needs_repair %d\n", info.NeedsRepair ? 1 : 0);
    if (info.PasswordChecked) std::printf("password ok\n");
    return 0;
}

int CmdPages(const Args& args) {
    FileArgs parsed;
    ParseFileArgs(args, parsed);
    vrd::ReadPageInfos(parsed.file, parsed.password, [](const vrd::TVRDPageInfo& p) {
        if (!p.Present) {
            std::printf("%d %d - - - - - %s\n", p.PageNo, p.Used ? 1 : 0, CrcText(p.Crc));
            return;
        }
        std::printf("%d %d %u %d %d %d %u %s\n", p.PageNo, p.Used ? 1 : 0, unsigned(p.Type), p.Version, p.NextPage,
                    p.Owner, unsigned(p.CipherId), CrcText(p.Crc));
    });
    return 0;
}

}  // namespace vrdtool
