/*
 * Lists the ELF images loaded in the process and uses them to fill in stack frames.
 * dl_iterate_phdr feeds each loaded object to collectImage, which records its path, address range
 * and GNU build id. createImageList turns these records into "elf" image entries with code and
 * debug ids. symbolizeStacktraces looks up each unnamed frame's address in the same records, and
 * through dladdr, to add module and symbol names. Each call collects the images afresh, so it sees
 * the modules loaded at that moment.
 */
#include "LoadedModules.h"
#include "EventParts.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace sentry
{

namespace
{
    // One loaded object: its absolute start address, the span from its lowest to its highest
    // loaded segment, and its build id, which is empty when there is none.
    struct Image
    {
        std::string path;
        uintptr_t start = 0;
        size_t size = 0;
        std::vector<unsigned char> buildId;
    };

    std::string getExecutablePath()
    {
        char path[4096];
        // readlink does not terminate the text, so the returned length is used. On failure the
        // path is empty and the image is dropped.
        const auto length = readlink ("/proc/self/exe", path, sizeof (path) - 1);
        return length > 0 ? std::string (path, static_cast<size_t> (length)) : std::string();
    }

    // Scans the object's note segments in memory for the GNU build-id note, and returns an empty
    // id if none is found.
    std::vector<unsigned char> findBuildId (const dl_phdr_info& info)
    {
        for (int i = 0; i < info.dlpi_phnum; ++i)
        {
            const auto& header = info.dlpi_phdr[i];

            if (header.p_type != PT_NOTE)
                continue;

            // Segment addresses are relative to the load base dlpi_addr.
            auto* note = reinterpret_cast<const unsigned char*> (info.dlpi_addr + header.p_vaddr);
            auto* end = note + header.p_memsz;

            while (note + sizeof (ElfW (Nhdr)) <= end)
            {
                ElfW (Nhdr) noteHeader;
                // memcpy reads the header without relying on the alignment of note.
                std::memcpy (&noteHeader, note, sizeof (noteHeader));

                auto* name = note + sizeof (noteHeader);
                // Name and descriptor are each padded to a multiple of 4 bytes: a descriptor size
                // of 20 moves the next note 20 bytes on, and a size of 5 would move it 8.
                auto* descriptor = name + ((noteHeader.n_namesz + 3) & ~3u);
                auto* next = descriptor + ((noteHeader.n_descsz + 3) & ~3u);

                // A note running past the segment end stops the scan of this segment.
                if (next > end)
                    break;

                // A name size of 4 covers "GNU" and its terminator, which memcmp also checks.
                if (noteHeader.n_type == NT_GNU_BUILD_ID && noteHeader.n_namesz == 4
                     && std::memcmp (name, "GNU", 4) == 0)
                    return { descriptor, descriptor + noteHeader.n_descsz };

                note = next;
            }
        }

        return {};
    }

    int collectImage (dl_phdr_info* info, size_t, void* context)
    {
        // Starting low at the maximum and high at 0 means an object with no loadable segment ends
        // with low >= high and is skipped.
        uintptr_t low = UINTPTR_MAX, high = 0;

        for (int i = 0; i < info->dlpi_phnum; ++i)
        {
            const auto& header = info->dlpi_phdr[i];

            if (header.p_type == PT_LOAD)
            {
                low = std::min (low, static_cast<uintptr_t> (header.p_vaddr));
                // Example: segments at 0x0 of size 0x1000 and at 0x2000 of size 0x500 give low 0
                // and high 0x2500, so the image spans 0x2500 bytes from dlpi_addr.
                high = std::max (high, static_cast<uintptr_t> (header.p_vaddr + header.p_memsz));
            }
        }

        if (low < high)
        {
            auto& images = *static_cast<std::vector<Image>*> (context);
            // Only a nameless object reported while the list is still empty counts as the
            // executable; other nameless objects get an empty path and are dropped.
            const auto isExecutable = images.empty() && (info->dlpi_name == nullptr || *info->dlpi_name == 0);

            Image image;
            image.path = isExecutable ? getExecutablePath() : std::string (info->dlpi_name != nullptr ? info->dlpi_name : "");
            image.start = info->dlpi_addr + low;
            image.size = high - low;
            image.buildId = findBuildId (*info);

            if (! image.path.empty())
                images.push_back (std::move (image));
        }

        // Returning 0 lets dl_iterate_phdr go on to the next object.
        return 0;
    }

    std::string toHex (const unsigned char* bytes, size_t size)
    {
        static constexpr char hexDigits[] = "0123456789abcdef";
        std::string text;

        for (size_t i = 0; i < size; ++i)
        {
            text += hexDigits[bytes[i] >> 4];
            text += hexDigits[bytes[i] & 0x0f];
        }

        return text;
    }

    /** Sentry's debug id of an ELF file: the first 16 bytes of the build id read
        as a GUID, whose first three fields are little-endian. */
    std::string toDebugId (std::vector<unsigned char> buildId)
    {
        // Build ids shorter than 16 bytes are padded with zeros and longer ones are cut to 16. The
        // vector is a copy, so the image keeps its full id for code_id.
        buildId.resize (16, 0);
        // Example: bytes 01 02 03 04 05 06 07 08 become 04 03 02 01 06 05 08 07, so the text
        // starts "04030201-0605-0807-".
        std::swap (buildId[0], buildId[3]);
        std::swap (buildId[1], buildId[2]);
        std::swap (buildId[4], buildId[5]);
        std::swap (buildId[6], buildId[7]);

        sentry_uuid_t uuid;
        std::memcpy (uuid.bytes, buildId.data(), 16);

        char text[37];
        sentry_uuid_as_string (&uuid, text);
        return text;
    }

    void setString (sentry_value_t object, const char* key, const std::string& text)
    {
        sentry_value_set_by_key (object, key, sentry_value_new_string (text.c_str()));
    }

    std::vector<Image> collectImages()
    {
        std::vector<Image> images;
        dl_iterate_phdr (collectImage, &images);
        return images;
    }

    const Image* findImage (const std::vector<Image>& images, uintptr_t address) noexcept
    {
        // Subtracting instead of adding start and size cannot overflow near the top of the address
        // space. The first matching image wins.
        for (auto& image : images)
            if (address >= image.start && address - image.start < image.size)
                return &image;

        return nullptr;
    }

    /** Modules are named as in the image list, so that the server can match them. */
    void symbolizeFrames (sentry_value_t stacktrace, const std::vector<Image>& images)
    {
        auto frames = sentry_value_get_by_key (stacktrace, "frames");

        for (size_t i = 0; i < sentry_value_get_length (frames); ++i)
        {
            auto frame = sentry_value_get_by_index (frames, i);

            // Frames that already name a function are left as they are.
            if (! sentry_value_is_null (sentry_value_get_by_key (frame, "function")))
                continue;

            const auto addressText = sentry_value_as_string (sentry_value_get_by_key (frame, "instruction_addr"));
            // Base 16 lets strtoull accept the "0x" prefix that formatAddress writes. Text that is
            // not a number gives 0.
            const auto address = static_cast<uintptr_t> (std::strtoull (addressText, nullptr, 16));

            // Package and image address are set even when dladdr later finds no symbol.
            if (auto* image = findImage (images, address))
            {
                setString (frame, "package", image->path);
                setString (frame, "image_addr", EventParts::formatAddress (image->start));
            }

            Dl_info info {};

            // Address 0 is skipped. The frame gets a function name only when dladdr reports a
            // symbol name.
            if (address != 0 && dladdr (reinterpret_cast<void*> (address), &info) != 0 && info.dli_sname != nullptr)
            {
                setString (frame, "function", info.dli_sname);
                setString (frame, "symbol_addr", EventParts::formatAddress (reinterpret_cast<uintptr_t> (info.dli_saddr)));
            }
        }
    }

    /** Both forms that Sentry accepts: one object, or {"values": [...]} */
    template <typename Function>
    void forEachEntry (sentry_value_t container, Function&& function)
    {
        auto values = sentry_value_get_by_key (container, "values");

        // A "values" list takes precedence. Otherwise an object container counts as one entry, and
        // anything else visits nothing.
        if (sentry_value_get_type (values) == SENTRY_VALUE_TYPE_LIST)
        {
            for (size_t i = 0; i < sentry_value_get_length (values); ++i)
                function (sentry_value_get_by_index (values, i));
        }
        else if (sentry_value_get_type (container) == SENTRY_VALUE_TYPE_OBJECT)
        {
            function (container);
        }
    }
}

sentry_value_t LoadedModules::createImageList()
{
    const auto images = collectImages();
    auto list = sentry_value_new_list();

    for (auto& image : images)
    {
        auto entry = sentry_value_new_object();
        setString (entry, "type", "elf");
        setString (entry, "code_file", image.path);
        setString (entry, "image_addr", EventParts::formatAddress (image.start));
        // The image size is stored as a double.
        sentry_value_set_by_key (entry, "image_size", sentry_value_new_double (static_cast<double> (image.size)));

        if (! image.buildId.empty())
        {
            // code_id is the whole build id in hex, while debug_id uses only its first 16 bytes,
            // reordered. Images without a build id get neither.
            setString (entry, "code_id", toHex (image.buildId.data(), image.buildId.size()));
            setString (entry, "debug_id", toDebugId (image.buildId));
        }

        sentry_value_append (list, entry);
    }

    return list;
}

void LoadedModules::symbolizeStacktraces (sentry_value_t event)
{
    // One set of images serves both the thread and the exception traces.
    const auto images = collectImages();
    auto visit = [&images] (sentry_value_t entry) { symbolizeFrames (sentry_value_get_by_key (entry, "stacktrace"), images); };
    forEachEntry (sentry_value_get_by_key (event, "threads"), visit);
    forEachEntry (sentry_value_get_by_key (event, "exception"), visit);
}

} // namespace sentry
