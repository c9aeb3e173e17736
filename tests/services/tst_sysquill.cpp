// sysquill against a fixture tree (sysquill_set_root) and against this machine.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "services/sysquill/sysquill.h"

namespace {

// A temporary directory that stands in for the root of the file system. Files are written first,
// use() then points sysquill at the directory, and the destructor undoes both. The root setting is
// shared by the whole process, so the fixture used last is the one that counts.
class FixtureRoot {
public:
    FixtureRoot()
    {
        // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/sysquill-XXXXXX";
        m_path = mkdtemp(tmpl);
    }
    ~FixtureRoot()
    {
        // Reset before the directory is removed, so sysquill is not left pointing at a path that
        // no longer exists.
        sysquill_set_root(nullptr);
        std::system(("rm -rf '" + m_path + "'").c_str());
    }
    // rel has to start with a slash and must not contain a single quote, since it is placed inside
    // quotes in a shell command.
    void write(const std::string &rel, const std::string &content) const
    {
        std::system(("mkdir -p \"$(dirname '" + m_path + rel + "')\"").c_str());
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement and can be read at once.
        std::ofstream(m_path + rel, std::ios::binary) << content;
    }
    // For entries whose existence alone matters, such as a disk's device directory.
    void mkdir(const std::string &rel) const { std::system(("mkdir -p '" + m_path + rel + "'").c_str()); }
    void use() const { sysquill_set_root(m_path.c_str()); }

private:
    std::string m_path;
};

// Splits a buffer of fixed-size slots into strings and stops at the first slot that begins with a
// zero byte. With slots of 4, the 12 bytes "ab", two zeros, "cd" and six zeros give "ab" and "cd".
std::vector<std::string> slots(const std::vector<char> &buf, size_t slot)
{
    std::vector<std::string> items;
    // The size check comes before buf[i * slot] is read, so a full buffer is not overrun. strnlen
    // keeps an item within its slot even if it has no terminator.
    for (size_t i = 0; i < SYSQUILL_MAX_ITEMS && (i + 1) * slot <= buf.size() && buf[i * slot]; ++i)
        items.emplace_back(&buf[i * slot], strnlen(&buf[i * slot], slot));
    return items;
}

std::vector<std::string> list(int (*call)(char *), size_t size, size_t slot)
{
    // Zeroed beforehand, so slots the call does not fill read as the end of the list.
    std::vector<char> buf(size, 0);
    call(buf.data());
    return slots(buf, slot);
}

std::string text(int (*call)(char *))
{
    char buf[SYSQUILL_TEXT_SIZE];
    // A call that writes nothing leaves an empty string, which is how the tests recognise a
    // missing fact.
    std::memset(buf, 0, sizeof buf);
    call(buf);
    return std::string(buf, strnlen(buf, sizeof buf));
}

// SMBIOS type 17 record of `length` bytes with the given size word and memory type.
std::string memoryDevice(unsigned sizeWord, unsigned char type, unsigned speed, unsigned extendedMb = 0)
{
    // The record is 0x28, or 40, bytes long, the same number that is stored in its length byte.
    // Fields not set below stay zero.
    std::string raw(0x28, '\0');
    raw[0] = 17;
    raw[1] = 0x28;
    // Low byte first: 16384 is 0x4000, so the bytes are 0x00 and then 0x40. The speed is stored
    // the same way.
    raw[0x0C] = char(sizeWord & 0xFF);
    raw[0x0D] = char(sizeWord >> 8);
    raw[0x12] = char(type);
    raw[0x15] = char(speed & 0xFF);
    raw[0x16] = char(speed >> 8);
    // Four bytes, lowest first: 65536 becomes 0, 0, 1, 0.
    for (int i = 0; i < 4; ++i)
        raw[0x1C + i] = char((extendedMb >> (8 * i)) & 0xFF);
    // Two zero bytes close the empty string section and are not counted in the record length. The
    // explicit 2 is needed because a literal would otherwise end at its first zero.
    return raw + std::string("\0\0", 2);
}

}  // namespace

TEST(Sysquill, FixtureTreeFillsEveryText)
{
    FixtureRoot root;
    // PRETTY_NAME is the one shown, although NAME comes first in the file.
    root.write("/etc/os-release", "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
    root.write("/proc/sys/kernel/osrelease", "6.1.0-18-amd64\n");
    root.write("/sys/class/dmi/id/sys_vendor", "Default string\n");
    root.write("/sys/class/dmi/id/product_name", "System Product\n");
    root.write("/sys/class/dmi/id/board_vendor", "ASUSTeK COMPUTER INC.\n");
    // The run of inner spaces is reduced to one and the trailing space is dropped, giving "PRIME
    // B550-PLUS".
    root.write("/sys/class/dmi/id/board_name", "PRIME   B550-PLUS \n");
    // Two packages of two logical processors each: one name per package.
    root.write("/proc/cpuinfo",
               "processor\t: 0\nmodel name\t: Intel(R) Xeon(R) Gold 6338  \nphysical id\t: 0\n\n"
               "processor\t: 1\nmodel name\t: Intel(R) Xeon(R) Gold 6338\nphysical id\t: 0\n\n"
               "processor\t: 2\nmodel name\t: Intel(R) Xeon(R) Gold 6330\nphysical id\t: 1\n\n"
               "processor\t: 3\nmodel name\t: Intel(R) Xeon(R) Gold 6330\nphysical id\t: 1\n\n");
    // The size word counts megabytes: 16384 is 16GB.
    root.write("/sys/firmware/dmi/entries/17-0/raw", memoryDevice(16384, 0x1A, 3200));
    root.write("/sys/firmware/dmi/entries/17-1/raw", memoryDevice(0, 0x02, 0));           // empty socket
    // A size word of 0x7FFF sends the reader to the extended size: 65536 MB is 64GB.
    root.write("/sys/firmware/dmi/entries/17-2/raw", memoryDevice(0x7FFF, 0x22, 4800, 65536));
    // The top bit switches the unit to kilobytes, so 16384 is 16MB. Entry 17-10 is expected after
    // 17-2, which a plain text sort would reverse.
    root.write("/sys/firmware/dmi/entries/17-10/raw", memoryDevice(0x8000 | 16384, 0x18, 1600));
    // The size is in sectors of 512 bytes: 1953525168 of them are about 1.0002e12 bytes, shown as
    // 1.0TB in decimal units.
    root.write("/sys/block/nvme0n1/size", "1953525168\n");
    root.write("/sys/block/nvme0n1/device/model", "Samsung SSD 980 PRO 1TB   \n");
    root.write("/sys/block/loop0/size", "2048\n");  // no device: not a disk
    // 536870912 sectors are about 274.9e9 bytes, shown as 275GB. The device directory has no model
    // file, so the disk's name is used.
    root.write("/sys/block/vda/size", "536870912\n");
    root.mkdir("/sys/block/vda/device");
    root.write("/sys/bus/pci/devices/0000:00:02.0/class", "0x030000\n");
    root.write("/sys/bus/pci/devices/0000:00:02.0/vendor", "0x8086\n");
    root.write("/sys/bus/pci/devices/0000:00:02.0/device", "0x4680\n");
    // Not a display class, so this device must not appear among the adapters.
    root.write("/sys/bus/pci/devices/0000:00:1f.0/class", "0x060100\n");
    root.write("/sys/bus/pci/devices/0000:01:00.0/class", "0x030000\n");
    root.write("/sys/bus/pci/devices/0000:01:00.0/vendor", "0x10de\n");
    root.write("/sys/bus/pci/devices/0000:01:00.0/device", "0x2684\n");
    // The name comes from the driver's own file, since pci.ids below has no line for device 2684.
    root.write("/proc/driver/nvidia/gpus/0000:01:00.0/information", "Model: \t NVIDIA GeForce RTX 4090\nIRQ: 1\n");
    // The line indented by a tab belongs to the vendor above it, so vendor 8086 and device 4680
    // together give the Intel adapter's full name.
    root.write("/usr/share/misc/pci.ids", "# comment\n8086  Intel Corporation\n\t4680  AlderLake-S GT1\n"
                                          "10de  NVIDIA Corporation\n");
    root.use();
    // Called after use(), so that anything it reads comes from the fixture.
    sysquill_init();

    EXPECT_EQ(text(sysquill_os_version), "Debian GNU/Linux 12 (bookworm) (kernel 6.1.0-18-amd64)");
    EXPECT_EQ(text(sysquill_computer_model), "Default string System Product");
    EXPECT_EQ(text(sysquill_mainboard), "ASUSTeK COMPUTER INC. PRIME B550-PLUS");
    EXPECT_EQ(list(sysquill_processors, SYSQUILL_LIST_SIZE, SYSQUILL_LIST_SLOT),
              (std::vector<std::string>{"Intel(R) Xeon(R) Gold 6338", "Intel(R) Xeon(R) Gold 6330"}));
    EXPECT_EQ(list(sysquill_memory_modules, SYSQUILL_MEMORY_SIZE, SYSQUILL_MEMORY_SLOT),
              (std::vector<std::string>{"16GB DDR4 3200MHz", "64GB DDR5 4800MHz", "16MB DDR3 1600MHz"}));
    EXPECT_EQ(list(sysquill_disks, SYSQUILL_LIST_SIZE, SYSQUILL_LIST_SLOT),
              (std::vector<std::string>{"Samsung SSD 980 PRO 1TB (1.0TB)", "vda (275GB)"}));
    EXPECT_EQ(list(sysquill_display_adapters, SYSQUILL_LIST_SIZE, SYSQUILL_LIST_SLOT),
              (std::vector<std::string>{"Intel Corporation AlderLake-S GT1", "NVIDIA GeForce RTX 4090"}));
}

TEST(Sysquill, ListsKeepToTheirSlotsAndLimits)
{
    FixtureRoot root;
    std::string cpuinfo;
    // 1506 bytes in all, ending in a two-byte UTF-8 character.
    const std::string longName = "CPU " + std::string(1500, 'x') + "\xC3\xA9";  // longer than a slot
    // Each entry has its own physical id, so none are merged and the list has to be cut at its
    // limit.
    for (int i = 0; i < 10; ++i)
        cpuinfo += "model name : " + (i == 0 ? longName : "cpu" + std::to_string(i)) + "\nphysical id : " +
                   std::to_string(i) + "\n\n";
    root.write("/proc/cpuinfo", cpuinfo);
    // 16384000 kB divided by 1024 * 1024 is 15.625, shown as 15.6GB.
    root.write("/proc/meminfo", "MemTotal:       16384000 kB\nMemFree: 1 kB\n");
    root.use();

    // The last 16 bytes are a guard filled with 0x7f beyond the size the call may use; the part
    // before it is zeroed as in list().
    std::vector<char> buf(SYSQUILL_LIST_SIZE + 16, '\x7f');
    std::fill(buf.begin(), buf.begin() + SYSQUILL_LIST_SIZE, '\0');
    sysquill_processors(buf.data());
    // Only the real buffer is split, so the guard bytes cannot be taken for an item.
    const std::vector<std::string> cpus = slots(std::vector<char>(buf.begin(), buf.begin() + SYSQUILL_LIST_SIZE),
                                                SYSQUILL_LIST_SLOT);
    ASSERT_EQ(cpus.size(), size_t(SYSQUILL_MAX_ITEMS));
    // The long name is cut one byte short of the slot, which leaves room for its terminator.
    EXPECT_EQ(cpus[0].size(), size_t(SYSQUILL_LIST_SLOT - 1));
    EXPECT_EQ(cpus[7], "cpu7");
    EXPECT_EQ(std::string(buf.end() - 16, buf.end()), std::string(16, '\x7f'));  // nothing past the buffer

    // No SMBIOS access: the installed total stands in for the modules.
    EXPECT_EQ(list(sysquill_memory_modules, SYSQUILL_MEMORY_SIZE, SYSQUILL_MEMORY_SLOT),
              std::vector<std::string>{"15.6GB (total)"});
    // With neither os-release nor a kernel version in the tree, the plain system name remains.
    EXPECT_EQ(text(sysquill_os_version), "Linux");
    EXPECT_EQ(text(sysquill_computer_model), "");
    EXPECT_TRUE(list(sysquill_disks, SYSQUILL_LIST_SIZE, SYSQUILL_LIST_SLOT).empty());
    EXPECT_TRUE(list(sysquill_display_adapters, SYSQUILL_LIST_SIZE, SYSQUILL_LIST_SLOT).empty());
}

TEST(Sysquill, ThisMachineHasProcessorOsAndMemoryTexts)
{
    // Selects the real file system whatever an earlier test has used.
    sysquill_set_root(nullptr);
    sysquill_init();
    const std::vector<std::string> cpus = list(sysquill_processors, SYSQUILL_LIST_SIZE, SYSQUILL_LIST_SLOT);
    ASSERT_FALSE(cpus.empty());
    EXPECT_FALSE(cpus[0].empty());
    EXPECT_NE(text(sysquill_os_version), "");
    const std::vector<std::string> memory = list(sysquill_memory_modules, SYSQUILL_MEMORY_SIZE, SYSQUILL_MEMORY_SLOT);
    // An assertion, because the next line reads the first item. "GB" is looked for alone, since
    // both a module and the installed total contain it.
    ASSERT_FALSE(memory.empty());
    EXPECT_NE(memory[0].find("GB"), std::string::npos);
}

// The facts of a result's reproduction block: a machine that exposes everything, and one
// that exposes nothing (every text empty, every count 0: the caller says "not available").
TEST(SysquillMachine, FactsFromTheTreeOrNothing)
{
    FixtureRoot root;
    root.write("/proc/cpuinfo",
               "processor\t: 0\nphysical id\t: 0\ncore id\t\t: 0\n\n"
               "processor\t: 1\nphysical id\t: 0\ncore id\t\t: 0\n\n"
               "processor\t: 2\nphysical id\t: 0\ncore id\t\t: 1\n\n"
               "processor\t: 3\nphysical id\t: 1\ncore id\t\t: 0\n\n");
    root.write("/proc/meminfo", "MemTotal:       16384 kB\nMemFree:  1 kB\nMemAvailable:    8192 kB\n");
    root.write("/proc/sys/kernel/osrelease", "6.1.0-test\n");
    root.write("/sys/devices/system/cpu/cpu0/cpufreq/scaling_governor", "powersave\n");
    root.write("/sys/class/power_supply/AC/type", "Mains\n");
    // Mains that are present but offline do not count, so the battery is the source until online
    // turns to 1 below.
    root.write("/sys/class/power_supply/AC/online", "0\n");
    root.write("/sys/class/power_supply/BAT0/type", "Battery\n");
    root.write("/sys/class/power_supply/BAT0/present", "1\n");
    root.use();
    sysquill_machine m{};
    sysquill_machine_counts(&m);
    EXPECT_EQ(m.logical_cores, 4);
    // Physical cores are distinct pairs of physical id and core id. Processors 0 and 1 share a
    // pair, while core 0 of package 1 is a core of its own.
    EXPECT_EQ(m.physical_cores, 3); // package 0 cores 0 and 1, package 1 core 0
    EXPECT_EQ(m.mem_total, 16384ull * 1024);
    EXPECT_EQ(m.mem_available, 8192ull * 1024);
    EXPECT_EQ(text(sysquill_kernel), "6.1.0-test");
    EXPECT_EQ(text(sysquill_cpu_governor), "powersave");
    EXPECT_EQ(text(sysquill_power_source), "battery");
    // Neither use() nor sysquill_init() is called again, so the power source has to be read afresh
    // on each call.
    root.write("/sys/class/power_supply/AC/online", "1\n");
    EXPECT_EQ(text(sysquill_power_source), "AC");

    FixtureRoot empty;
    empty.use();
    // m still holds the counts of the first tree, so the zeros below show that the call overwrites
    // old values.
    sysquill_machine_counts(&m);
    EXPECT_EQ(m.logical_cores, 0);
    EXPECT_EQ(m.physical_cores, 0);
    EXPECT_EQ(m.mem_total, 0u);
    EXPECT_EQ(text(sysquill_kernel), "");
    EXPECT_EQ(text(sysquill_cpu_governor), "");
    EXPECT_EQ(text(sysquill_power_source), "");
}

// Package zones only (a sub-zone is already in its package); an unreadable counter is left out.
TEST(SysquillMachine, EnergyCountersOfPackages)
{
    FixtureRoot root;
    root.write("/sys/class/powercap/intel-rapl:0/name", "package-0\n");
    root.write("/sys/class/powercap/intel-rapl:0/energy_uj", "1000\n");
    root.write("/sys/class/powercap/intel-rapl:0/max_energy_range_uj", "262143328850\n");
    // The sub-zone's 500 uJ are already part of package-0, so listing it as well would count them
    // twice.
    root.write("/sys/class/powercap/intel-rapl:0:0/name", "core\n");
    root.write("/sys/class/powercap/intel-rapl:0:0/energy_uj", "500\n");
    root.write("/sys/class/powercap/intel-rapl:1/name", "package-1\n");
    root.write("/sys/class/powercap/intel-rapl:1/energy_uj", "2000\n");
    root.write("/sys/class/powercap/intel-rapl:1/max_energy_range_uj", "65532610987\n");
    root.mkdir("/sys/class/powercap/intel-rapl:2"); // no readable counter
    root.use();
    sysquill_energy_counter c[SYSQUILL_MAX_ITEMS];
    // An assertion, because the array is not initialised and the lines below read its first two
    // entries.
    ASSERT_EQ(sysquill_energy_counters(c, SYSQUILL_MAX_ITEMS), 2);
    EXPECT_STREQ(c[0].name, "package-0");
    EXPECT_EQ(c[0].energy_uj, 1000u);
    EXPECT_EQ(c[0].max_range_uj, 262143328850ull);
    EXPECT_STREQ(c[1].name, "package-1");
    // The second argument is the capacity: with room for one, the result is 1 although two
    // counters exist, so a caller can use it as a loop bound.
    EXPECT_EQ(sysquill_energy_counters(c, 1), 1);
}
