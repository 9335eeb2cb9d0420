/*
 * Checks a bundle archive entry by entry without unpacking it and returns the name of the bundle
 * it holds. Check opens the file with libarchive, puts each header to the updater's rules and
 * moves past the data. The first problem ends the run with a PackException, so a returned name
 * means the loop reached the end of the archive.
 */
#include "tools/pack/BundleArchiveSource.h"

#include <memory>
#include <new>

#include <archive.h>
#include <archive_entry.h>

#include "tools/pack/PackException.h"

namespace pmx::tools {
namespace {

using updater::BundleArchiveRules;

constexpr char kArchiveSuffix[] = ".tar.gz";
constexpr char kBundleSuffix[] = ".app";

// Lets unique_ptr release the reader on each way out of Check, including the exceptions thrown
// halfway.
struct ReaderFree {
    void operator()(archive* reader) const { archive_read_free(reader); }
};

bool EndsWith(const std::string& text, const std::string& suffix) {
    // The text must be longer than the suffix, so a folder called just ".app" does not count as a
    // bundle name.
    return text.size() > suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

[[noreturn]] void FailDamaged(archive* reader, const std::string& where) {
    // libarchive may have no message; the "?" below keeps a null pointer out of the string.
    const char* why = archive_error_string(reader);
    throw PackException("the archive " + where + " is damaged: " + (why ? why : "?"));
}

// Caps name no entry; the updater's words follow as they are.
[[noreturn]] void Refuse(const std::string& where, archive_entry* entry,
                         const std::string& refusal) {
    const char* name = archive_entry_pathname(entry);
    throw PackException("the updater would refuse the archive " + where + " at entry " +
                        PackException::Quote(name ? name : "") + ": " + refusal);
}

}  // namespace

bool BundleArchiveSource::IsArchiveName(const std::string& path) {
    return EndsWith(path, kArchiveSuffix);
}

std::string BundleArchiveSource::Check(const std::string& path,
                                       const BundleArchiveRules::Limits& limits) {
    const std::string where = PackException::Quote(path);
    const std::unique_ptr<archive, ReaderFree> reader(archive_read_new());
    if (!reader) throw std::bad_alloc();
    // Only gzip and tar are enabled, so a file in another format fails here or at its first
    // header. The file is read in blocks of 65536 bytes.
    if (archive_read_support_filter_gzip(reader.get()) != ARCHIVE_OK ||
        archive_read_support_format_tar(reader.get()) != ARCHIVE_OK ||
        archive_read_open_filename(reader.get(), path.c_str(), 1 << 16) != ARCHIVE_OK) {
        const char* why = archive_error_string(reader.get());
        throw PackException("cannot read the archive " + where + ": " + (why ? why : "?"));
    }
    // The bundle is whatever the first entry names; the updater expects its own name there.
    BundleArchiveRules rules("", limits);
    for (;;) {
        archive_entry* entry = nullptr;
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) break;
        // Anything but ARCHIVE_OK counts as damage, libarchive's warnings included.
        if (status != ARCHIVE_OK) FailDamaged(reader.get(), where);
        auto refusal = rules.Refusal(entry);
        // Placement is asked about only once the entry itself has passed.
        if (refusal.empty()) refusal = rules.PlacementRefusal(entry);
        if (!refusal.empty()) Refuse(where, entry, refusal);
        if (!rules.BundleName().empty() && !EndsWith(rules.BundleName(), kBundleSuffix)) {
            throw PackException("the archive " + where +
                                " must hold exactly one folder named <Name>.app, not " +
                                PackException::Quote(archive_entry_pathname(entry)));
        }
        if (!BundleArchiveRules::CarriesData(entry)) {
            // An entry that carries no data must still satisfy the rules about that.
            refusal = BundleArchiveRules::NoDataRefusal(reader.get(), entry);
            if (!refusal.empty()) Refuse(where, entry, refusal);
        } else if (archive_read_data_skip(reader.get()) != ARCHIVE_OK) {
            FailDamaged(reader.get(), where);
        }
        rules.AddSkippedData(entry);
    }
    // No entry gave the rules a bundle name.
    if (rules.BundleName().empty()) throw PackException("the archive " + where + " is empty");
    return rules.BundleName();
}

}  // namespace pmx::tools
