// sysquill on Linux: /etc/os-release, /sys/class/dmi/id, /proc/cpuinfo, SMBIOS memory
// device entries, /sys/block and the PCI display devices.
#include "services/sysquill/sysquill.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Put in front of each path that is read. Empty means the real system; with "/tmp/fake",
// "/proc/cpuinfo" becomes "/tmp/fake/proc/cpuinfo". It has no lock, so it must not change while
// another call reads.
std::string g_root;

std::string at_root(const std::string &path) { return g_root + path; }

// A file that is missing and one that may not be read both give an empty string, which callers
// treat as "not known". Reading runs to the end of the stream because files in /proc report a size
// of 0.
std::string read_all(const std::string &path)
{
    std::ifstream in(at_root(path), std::ios::binary);
    if (!in)
        return {};
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Trims the ends and folds inner runs of white space, which firmware strings are full of.
std::string tidy(const std::string &text)
{
    std::string out;
    bool gap = false;
    // The unsigned type matters: isspace() is undefined for negative values, which UTF-8 bytes
    // would be as plain char.
    for (unsigned char c : text) {
        // Device-tree texts end with a zero byte, which must not become part of the result.
        if (c == 0)
            break;
        if (std::isspace(c)) {
            // The space is only remembered here and written before the next visible character, so
            // none is left at the end; with out still empty, none is left at the start either. "
            // Board   X1 \n" becomes "Board X1".
            gap = !out.empty();
            continue;
        }
        if (gap)
            out += ' ';
        gap = false;
        out += char(c);
    }
    return out;
}

std::string read_text(const std::string &path) { return tidy(read_all(path)); }

// Returns the names in byte order, since readdir() promises no order. joulesBetween() relies on
// this: two readings of the energy counters must list the zones alike. A directory that can't be
// opened gives an empty list.
std::vector<std::string> list_dir(const std::string &path)
{
    std::vector<std::string> names;
    if (DIR *d = opendir(at_root(path).c_str())) {
        while (dirent *e = readdir(d)) {
            if (e->d_name[0] != '.')
                names.emplace_back(e->d_name);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool exists(const std::string &path) { return access(at_root(path).c_str(), F_OK) == 0; }

// Copies text into a slot of size bytes, cut at a character boundary, zero-terminated.
void put_text(char *slot, size_t size, const std::string &text)
{
    // size must be at least 1. When the text is cut, the loop steps back while the first dropped
    // byte continues a UTF-8 character. "abé" has 4 bytes; a slot of 4 leaves room for 3, which
    // would split the é, so n drops to 2 and "ab" is stored.
    size_t n = std::min(text.size(), size - 1);
    while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    std::memcpy(slot, text.data(), n);
    slot[n] = '\0';
}

void put_list(char *buf, size_t slot, const std::vector<std::string> &items)
{
    size_t i = 0;
    for (const std::string &item : items) {
        // An empty item would put a zero in the slot's first byte and end the list early for the
        // reader, so it takes no slot.
        if (item.empty())
            continue;
        // Eight slots fill the buffers exactly: 8 * 1024 = 8192 and 8 * 64 = 512. No end mark is
        // written after the last item, which is why callers must clear the buffer first.
        if (i == SYSQUILL_MAX_ITEMS)
            break;
        put_text(buf + i * slot, slot, item);
        ++i;
    }
}

// Joins maker and product without naming the maker twice: "Acme" and "X1" give "Acme X1", while
// "Acme" and "Acme X1" give just "Acme X1". If one is empty, the other is returned alone.
std::string join_nonempty(const std::string &a, const std::string &b)
{
    if (a.empty())
        return b;
    if (b.empty() || b.compare(0, a.size(), a) == 0)
        return b.empty() ? a : b;
    return a + " " + b;
}

std::string os_release_value(const std::string &text, const std::string &key)
{
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // The "=" is part of the comparison, so that VERSION doesn't match a VERSION_ID line.
        if (line.compare(0, key.size() + 1, key + "=") != 0)
            continue;
        std::string v = line.substr(key.size() + 1);
        // Only a matching pair of quotes is removed. The size test keeps a lone quote from
        // counting as both the opening and the closing one.
        if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
            v = v.substr(1, v.size() - 2);
        std::string out;
        // A backslash is dropped and the character after it kept as it is, so \" becomes a plain
        // quote. A backslash at the very end stays.
        for (size_t i = 0; i < v.size(); ++i) {
            if (v[i] == '\\' && i + 1 < v.size())
                ++i;
            out += v[i];
        }
        return tidy(out);
    }
    return {};
}

// Uses decimal units, as disk makers do: 512110190592 bytes give "512GB" and 2000398934016 give
// "2.0TB".
std::string gigabytes(double bytes)
{
    char text[32];
    if (bytes >= 1e12)
        snprintf(text, sizeof text, "%.1fTB", bytes / 1e12);
    else
        snprintf(text, sizeof text, "%.0fGB", bytes / 1e9);
    return text;
}

// SMBIOS type 17 (memory device): size at 0x0C, extended size at 0x1C, type at 0x12,
// speed at 0x15. Absent modules report size 0.
std::string memory_device_text(const std::string &raw)
{
    // Offsets past the end read as 0, so a short entry can't cause a read outside the string. The
    // wider readers combine bytes in little-endian order, as the table stores them.
    auto u8 = [&](size_t o) { return o < raw.size() ? unsigned(static_cast<unsigned char>(raw[o])) : 0u; };
    auto u16 = [&](size_t o) { return u8(o) | (u8(o + 1) << 8); };
    auto u32 = [&](size_t o) { return uint32_t(u16(o)) | (uint32_t(u16(o + 2)) << 16); };
    // The second byte is the entry's own length. It must reach past the type byte at 0x12, and the
    // file must hold at least that much, or the entry is ignored.
    const unsigned length = u8(1);
    if (u8(0) != 17 || length < 0x15 || raw.size() < length)
        return {};
    const unsigned size = u16(0x0C);
    if (size == 0 || size == 0xFFFF)
        return {};
    uint64_t mb;
    // 0x7FFF says that the real size is in the extended field, whose top bit is masked off.
    // Otherwise the top bit of the 16-bit field selects KB over MB: 0x4000 is 16384 MB, shown as
    // "16GB", while 0x8200 is 512 KB, which rounds down to 0 and is dropped.
    if (size == 0x7FFF && length >= 0x20)
        mb = u32(0x1C) & 0x7FFFFFFF;
    else if (size & 0x8000)
        mb = (size & 0x7FFF) / 1024;  // given in KB
    else
        mb = size;
    if (mb == 0)
        return {};
    char text[SYSQUILL_MEMORY_SLOT];
    // n is where the next part is appended. The longest text possible, such as "2147483647MB
    // LPDDR5 65534MHz", has 28 characters, so n stays well inside the 64-byte buffer.
    int n = (mb % 1024 == 0) ? snprintf(text, sizeof text, "%lluGB", (unsigned long long)(mb / 1024))
                             : snprintf(text, sizeof text, "%lluMB", (unsigned long long)mb);
    static const std::map<unsigned, const char *> kTypes = {
        {0x12, "DDR"}, {0x13, "DDR2"}, {0x18, "DDR3"}, {0x1A, "DDR4"}, {0x1B, "LPDDR"},
        {0x1C, "LPDDR2"}, {0x1D, "LPDDR3"}, {0x1E, "LPDDR4"}, {0x22, "DDR5"}, {0x23, "LPDDR5"}};
    // A type that isn't in the table is left out, and the text goes on with size and speed.
    auto type = kTypes.find(u8(0x12));
    if (type != kTypes.end())
        n += snprintf(text + n, sizeof text - n, " %s", type->second);
    const unsigned speed = u16(0x15);
    if (speed != 0 && speed != 0xFFFF)
        snprintf(text + n, sizeof text - n, " %uMHz", speed);
    return text;
}

// Looks a device up in the first id list that knows its vendor. Vendor lines start in the first
// column, devices below them with one tab. Returns vendor and device name, the vendor alone if the
// device isn't listed, or nothing if no list has the vendor.
std::string pci_ids_name(unsigned vendor, unsigned device)
{
    for (const char *file : {"/usr/share/misc/pci.ids", "/usr/share/hwdata/pci.ids"}) {
        std::ifstream in(at_root(file));
        if (!in)
            continue;
        char want_vendor[8], want_device[8];
        // The two trailing spaces are part of the key: 4 digits and 2 spaces make the 6 characters
        // compared for a vendor, and the tab makes 7 for a device. Lines with two tabs describe
        // subsystems and can't match.
        snprintf(want_vendor, sizeof want_vendor, "%04x  ", vendor);
        snprintf(want_device, sizeof want_device, "\t%04x  ", device);
        std::string line, vendor_name;
        while (std::getline(in, line)) {
            if (vendor_name.empty()) {
                if (line.compare(0, 6, want_vendor) == 0)
                    vendor_name = tidy(line.substr(6));
            } else if (!line.empty() && line[0] != '\t' && line[0] != '#') {
                break;  // next vendor: the device is not listed
            } else if (line.compare(0, 7, want_device) == 0) {
                return vendor_name + " " + tidy(line.substr(7));
            }
        }
        if (!vendor_name.empty())
            return vendor_name;
    }
    return {};
}

// The last resort for display adapters, used when neither the driver nor an id list gave a name.
std::string pci_vendor_name(unsigned vendor)
{
    switch (vendor) {
    case 0x10de: return "NVIDIA";
    case 0x1002: return "AMD";
    case 0x8086: return "Intel";
    case 0x1af4: return "Virtio";
    case 0x1234: return "QEMU";
    case 0x15ad: return "VMware";
    case 0x1414: return "Microsoft";
    default: return "PCI";
    }
}

// The NVIDIA driver knows the marketing name that PCI ids lack.
std::string nvidia_model(const std::string &address)
{
    // Empty when the driver isn't loaded, which sends the caller on to the id lists.
    std::istringstream lines(read_all("/proc/driver/nvidia/gpus/" + address + "/information"));
    std::string line;
    while (std::getline(lines, line)) {
        if (line.compare(0, 6, "Model:") == 0)
            return tidy(line.substr(6));
    }
    return {};
}

}  // namespace

extern "C" {

void sysquill_set_root(const char *root) { g_root = root ? root : ""; }

// There is nothing to prepare: the calls below read their files afresh each time.
int sysquill_init(void) { return 1; }

int sysquill_os_version(char *buf)
{
    // Each step is tried only if the one before gave nothing: the second file, then NAME with
    // VERSION, then plain "Linux". The text is therefore never empty, unlike those of the other
    // calls.
    std::string text = read_all("/etc/os-release");
    if (text.empty())
        text = read_all("/usr/lib/os-release");
    std::string name = os_release_value(text, "PRETTY_NAME");
    if (name.empty())
        name = join_nonempty(os_release_value(text, "NAME"), os_release_value(text, "VERSION"));
    if (name.empty())
        name = "Linux";
    const std::string kernel = read_text("/proc/sys/kernel/osrelease");
    if (!kernel.empty())
        name += " (kernel " + kernel + ")";
    put_text(buf, SYSQUILL_TEXT_SIZE, name);
    return 1;
}

int sysquill_mainboard(char *buf)
{
    put_text(buf, SYSQUILL_TEXT_SIZE,
             join_nonempty(read_text("/sys/class/dmi/id/board_vendor"), read_text("/sys/class/dmi/id/board_name")));
    return 1;
}

int sysquill_computer_model(char *buf)
{
    std::string model =
        join_nonempty(read_text("/sys/class/dmi/id/sys_vendor"), read_text("/sys/class/dmi/id/product_name"));
    // Boards without DMI tables, such as many ARM ones, give their model in the device tree.
    if (model.empty())
        model = read_text("/proc/device-tree/model");
    put_text(buf, SYSQUILL_TEXT_SIZE, model);
    return 1;
}

int sysquill_processors(char *buf)
{
    // One name per physical package; logical processors of a package repeat it.
    std::vector<std::string> names;
    std::vector<std::string> packages;
    std::istringstream lines(read_all("/proc/cpuinfo"));
    std::string line, name, package;
    // Ends one processor's block and keeps its name if its package is new. Without a "physical id"
    // line the package is an empty text for all of them, so the machine shows a single processor.
    auto flush = [&] {
        if (name.empty())
            return;
        if (std::find(packages.begin(), packages.end(), package) == packages.end()) {
            packages.push_back(package);
            names.push_back(name);
        }
        name.clear();
        package.clear();
    };
    while (std::getline(lines, line)) {
        if (tidy(line).empty()) {
            flush();
            continue;
        }
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        const std::string key = tidy(line.substr(0, colon));
        const std::string value = tidy(line.substr(colon + 1));
        // "model name" always wins. The other two keys serve systems that lack it and don't
        // replace a name already found in the block.
        if (key == "model name" || (name.empty() && (key == "Processor" || key == "cpu model")))
            name = value;
        else if (key == "physical id")
            package = value;
    }
    // The last block may end with the file instead of a blank line.
    flush();
    put_list(buf, SYSQUILL_LIST_SLOT, names);
    return int(std::min<size_t>(names.size(), SYSQUILL_MAX_ITEMS));
}

int sysquill_memory_modules(char *buf)
{
    std::vector<std::pair<int, std::string>> entries;
    for (const std::string &entry : list_dir("/sys/firmware/dmi/entries")) {
        // Sorted again by number below, because in byte order "17-10" comes before "17-2" and the
        // modules would be listed out of order.
        if (entry.compare(0, 3, "17-") == 0)
            entries.emplace_back(std::atoi(entry.c_str() + 3), entry);
    }
    std::sort(entries.begin(), entries.end());
    std::vector<std::string> modules;
    for (const auto &entry : entries)
        modules.push_back(memory_device_text(read_all("/sys/firmware/dmi/entries/" + entry.second + "/raw")));
    // Empty slots and unreadable entries both gave empty texts. Removing them first lets the test
    // below notice that no module is known at all.
    modules.erase(std::remove(modules.begin(), modules.end(), std::string()), modules.end());
    if (modules.empty()) {
        // Without SMBIOS access (containers, no root) the installed total is what we know.
        std::istringstream lines(read_all("/proc/meminfo"));
        std::string key;
        unsigned long long kb = 0;
        while (lines >> key) {
            if (key == "MemTotal:") {
                lines >> kb;
                break;
            }
            lines.ignore(1 << 12, '\n');
        }
        if (kb > 0) {
            char text[SYSQUILL_MEMORY_SLOT];
            // MemTotal is in units of 1024 bytes, so 16384000 becomes "15.6GB (total)". This
            // leaves out memory the kernel reserves and is a little below the size of the modules.
            snprintf(text, sizeof text, "%.1fGB (total)", double(kb) / (1024.0 * 1024.0));
            modules.emplace_back(text);
        }
    }
    put_list(buf, SYSQUILL_MEMORY_SLOT, modules);
    return int(std::min<size_t>(modules.size(), SYSQUILL_MAX_ITEMS));
}

int sysquill_disks(char *buf)
{
    std::vector<std::string> disks;
    for (const std::string &name : list_dir("/sys/block")) {
        const std::string base = "/sys/block/" + name;
        // Loop, RAM, zram and device-mapper disks have no backing device.
        if (!exists(base + "/device"))
            continue;
        // The kernel gives this size in 512-byte units whatever the disk's own sector size:
        // 1000215216 units are 512110190592 bytes, shown as "512GB". An empty card reader has size
        // 0 and is skipped.
        const double bytes = std::strtod(read_text(base + "/size").c_str(), nullptr) * 512.0;
        if (bytes <= 0)
            continue;
        std::string model = read_text(base + "/device/model");
        // Virtual disks often have no model, so the kernel's name, such as "vda", stands in.
        if (model.empty())
            model = name;
        disks.push_back(model + " (" + gigabytes(bytes) + ")");
    }
    put_list(buf, SYSQUILL_LIST_SLOT, disks);
    return int(std::min<size_t>(disks.size(), SYSQUILL_MAX_ITEMS));
}

int sysquill_display_adapters(char *buf)
{
    std::vector<std::string> adapters;
    for (const std::string &address : list_dir("/sys/bus/pci/devices")) {
        const std::string base = "/sys/bus/pci/devices/" + address;
        const unsigned long cls = std::strtoul(read_text(base + "/class").c_str(), nullptr, 16);
        // The top byte of the 24-bit class is the base class, and 0x03 means display. Comparing
        // only that byte accepts 0x030000 (VGA) as well as 0x030200 (3D controllers without a
        // screen output).
        if ((cls >> 16) != 0x03)
            continue;
        const unsigned vendor = unsigned(std::strtoul(read_text(base + "/vendor").c_str(), nullptr, 16));
        const unsigned device = unsigned(std::strtoul(read_text(base + "/device").c_str(), nullptr, 16));
        // Names are tried from best to worst: the driver's model, the id lists, then the vendor
        // with raw numbers, such as "Virtio display adapter [1af4:1050]". Each adapter thus gets a
        // non-empty name and isn't dropped by put_list().
        std::string name = vendor == 0x10de ? nvidia_model(address) : std::string();
        if (name.empty())
            name = pci_ids_name(vendor, device);
        if (name.empty()) {
            char ids[32];
            snprintf(ids, sizeof ids, " [%04x:%04x]", vendor, device);
            name = pci_vendor_name(vendor) + " display adapter" + ids;
        }
        adapters.push_back(name);
    }
    put_list(buf, SYSQUILL_LIST_SLOT, adapters);
    return int(std::min<size_t>(adapters.size(), SYSQUILL_MAX_ITEMS));
}

int sysquill_machine_counts(sysquill_machine *out)
{
    *out = sysquill_machine{};
    std::istringstream lines(read_all("/proc/cpuinfo"));
    std::string line, package = "0";
    std::set<std::string> cores;
    bool any_core_id = false;
    while (std::getline(lines, line)) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        const std::string key = tidy(line.substr(0, colon));
        const std::string value = tidy(line.substr(colon + 1));
        // The case matters: some ARM kernels also print a "Processor" line with the model, which
        // must not count as a processor.
        if (key == "processor")
            ++out->logical_cores;
        else if (key == "physical id")
            package = value;
        else if (key == "core id") {
            // Core ids start again in each package, so the key holds both. Two packages of 4 cores
            // with 2 threads each give 16 logical processors but only 8 different keys. This
            // relies on "physical id" coming before "core id" in a block.
            cores.insert(package + ":" + value);
            any_core_id = true;
        }
    }
    // Without core ids (some virtual machines) every processor counts as a core of its own.
    out->physical_cores = any_core_id ? int(cores.size()) : out->logical_cores;
    std::istringstream mem(read_all("/proc/meminfo"));
    std::string key;
    unsigned long long kb = 0;
    // Both values are in units of 1024 bytes. A line that isn't a key with a number ends the loop,
    // and a total not found by then stays 0, meaning "not known".
    while (mem >> key >> kb) {
        if (key == "MemTotal:")
            out->mem_total = kb * 1024;
        else if (key == "MemAvailable:")
            out->mem_available = kb * 1024;
        mem.ignore(1 << 12, '\n');
    }
    return 1;
}

int sysquill_kernel(char *buf)
{
    put_text(buf, SYSQUILL_TEXT_SIZE, read_text("/proc/sys/kernel/osrelease"));
    return 1;
}

int sysquill_cpu_governor(char *buf)
{
    // Empty on machines without frequency scaling, as many virtual ones are.
    put_text(buf, SYSQUILL_TEXT_SIZE, read_text("/sys/devices/system/cpu/cpu0/cpufreq/scaling_governor"));
    return 1;
}

int sysquill_power_source(char *buf)
{
    // Mains online means AC; otherwise a battery that is present means running on it.
    bool mains_seen = false, on_mains = false, battery = false;
    for (const std::string &name : list_dir("/sys/class/power_supply")) {
        const std::string base = "/sys/class/power_supply/" + name;
        const std::string type = read_text(base + "/type");
        if (type == "Mains") {
            mains_seen = true;
            // One mains supply that is online is enough, even if another is offline.
            on_mains = on_mains || read_text(base + "/online") == "1";
        } else if (type == "Battery" && read_text(base + "/present") != "0") {
            battery = true;
        }
    }
    // Mains wins over a battery, so a laptop that is plugged in reports "AC".
    put_text(buf, SYSQUILL_TEXT_SIZE, on_mains ? "AC" : (mains_seen || battery) ? (battery ? "battery" : "") : "");
    return 1;
}

int sysquill_energy_counters(sysquill_energy_counter *out, int max)
{
    int n = 0;
    for (const std::string &zone : list_dir("/sys/class/powercap")) {
        if (n >= max)
            break;
        // "intel-rapl:0" is a package; "intel-rapl:0:0" a part of it, already in its package's count.
        if (std::count(zone.begin(), zone.end(), ':') != 1)
            continue;
        const std::string base = "/sys/class/powercap/" + zone;
        const std::string energy = read_text(base + "/energy_uj");
        if (energy.empty() || !std::isdigit(static_cast<unsigned char>(energy[0])))
            continue;  // unreadable (often root only) or absent
        // The slot is taken only after the counter proved readable, so skipped zones leave no gaps
        // and n is the number of filled entries.
        sysquill_energy_counter &c = out[n++];
        c = sysquill_energy_counter{};
        std::string name = read_text(base + "/name");
        put_text(c.name, sizeof c.name, name.empty() ? zone : name);
        c.energy_uj = std::strtoull(energy.c_str(), nullptr, 10);
        // A missing range file gives 0. joulesBetween() then has no range to count a wrap with and
        // returns nothing if the counter went back.
        c.max_range_uj = std::strtoull(read_text(base + "/max_energy_range_uj").c_str(), nullptr, 10);
    }
    return n;
}

}  // extern "C"
