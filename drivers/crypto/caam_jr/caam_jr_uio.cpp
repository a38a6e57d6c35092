/*
 * Finding the job rings the kernel hands to user space as UIO devices,
 * opening and mapping one, and switching its interrupt.
 */
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "caam_jr_pvt.h"
#include "caam_jr_regs.h"
#include "ovx_devfile.h"
#include "ovx_platform.h"

namespace ovx::caam_jr {

// Finds job rings by scanning the UIO class directory, then opens and maps them one at a time on
// demand. sec_configure() fills this table with ring and UIO numbers; config_job_ring() takes the
// first scanned entry whose uio_fd is the free mark; free_job_ring() or sec_cleanup() gives it
// back. The scan has to come first, since an unscanned table offers nothing to take. The table,
// the scan's bound and the open count are the state these calls share. Any entry beyond the rows
// written here would start with uio_fd zero instead of the free mark.
struct caam_jr_uio_job_ring g_uio_job_ring[MAX_SEC_JOB_RINGS] = {
	{0, CAAM_JR_FREE_FD, nullptr, 0, 0}, {0, CAAM_JR_FREE_FD, nullptr, 0, 0},
	{0, CAAM_JR_FREE_FD, nullptr, 0, 0}, {0, CAAM_JR_FREE_FD, nullptr, 0, 0}};
// Entries currently open and mapped: config_job_ring() raises it, free_job_ring() lowers it,
// sec_cleanup() zeroes it.
int g_uio_jr_num;

namespace {

const char SEC_UIO_DEVICE_SYS_ATTR_PATH[] = "/sys/class/uio";
const char SEC_UIO_DEVICE_FILE_NAME[] = "/dev/uio";
// Searched for anywhere in a device's name; the ring number must follow directly, so "kyr-jr3" is
// job ring 3.
const char SEC_UIO_DEVICE_NAME[] = "kyr-jr";
const char SEC_UIO_MAP_DIR[] = "maps/map";
/* The scan reads at most this much of a name or size file. */
constexpr size_t SEC_UIO_MAX_ATTR_FILE_NAME = 30;
/* A register page must reach the last register the driver touches. */
constexpr uint32_t SEC_MIN_MAP_SIZE = caam_jr_reg::JRCR + 4;

// Bounds config_job_ring()'s search; freeing and cleanup walk the whole table instead.
unsigned uio_scanned; /* entries the scan filled */

/* The first line of a sysfs file, at most SEC_UIO_MAX_ATTR_FILE_NAME bytes:
 * the bytes read, or -1 after logging. */
int file_read_first_line(const char *root, const char *subdir, const char *filename, char *line)
{
	char path[OVX_SYS_PATH_MAX];
	if (ovx_sys_path(path, sizeof(path), "%s/%s/%s", root, subdir, filename) < 0) {
		CAAM_JR_LOG(ERR, "Error opening file %s/%s/%s\n", root, subdir, filename);
		return -1;
	}
	// Clears 31 bytes, so the caller's buffer must be at least that long; with at most 30 read,
	// the text always ends in a zero byte.
	memset(line, 0, SEC_UIO_MAX_ATTR_FILE_NAME + 1);
	const int fd = open(path, O_RDONLY | O_CLOEXEC);
	if (fd < 0) {
		CAAM_JR_LOG(ERR, "Error opening file %s\n", path);
		return -1;
	}
	const ssize_t n = read(fd, line, SEC_UIO_MAX_ATTR_FILE_NAME);
	close(fd);
	// An empty file counts as a failure too, so a caller that gets a positive result has text to
	// parse.
	if (n <= 0) {
		CAAM_JR_LOG(ERR, "Error reading from file %s\n", path);
		return -1;
	}
	return int(n);
}

/* The decimal number at s (digits only, up to a newline or the end); false when there is none. */
bool parse_number(const char *s, uint32_t *out)
{
	// strtoul would skip blanks and take a sign, turning "-1" into a huge number; insisting on a
	// leading digit rules both out.
	if (*s < '0' || *s > '9')
		return false;
	char *end = nullptr;
	// strtoul sets errno on overflow but does not clear it on success, so an old value would look
	// like a failure.
	errno = 0;
	const unsigned long v = strtoul(s, &end, 10);
	// The range check matters where unsigned long is 64 bits wide. "3" and "3\n" give 3, while
	// "3a" and 4294967296 are refused.
	if (errno != 0 || v > UINT32_MAX || (*end != '\0' && *end != '\n'))
		return false;
	*out = uint32_t(v);
	return true;
}

/* One entry of the class directory: 1 when a job ring was recorded, 0 when
 * skipped, -1 when its name file could not be read. */
int scan_entry(const char *d_name)
{
	uint32_t uio_no;
	if (d_name[0] == '.' || strncmp(d_name, "uio", 3) != 0 || !parse_number(d_name + 3, &uio_no))
		return 0;
	char name[SEC_UIO_MAX_ATTR_FILE_NAME + 1];
	const int r = file_read_first_line(SEC_UIO_DEVICE_SYS_ATTR_PATH, d_name, "name", name);
	CAAM_JR_LOG(INFO, "sec device uio name: %s\n", r > 0 ? name : "");
	// One unreadable name ends the whole scan with an error, unlike a foreign device, which is
	// merely skipped.
	if (r < 0) {
		CAAM_JR_LOG(ERR, "file_read_first_line failed\n");
		return -1;
	}
	const char *jr = strstr(name, SEC_UIO_DEVICE_NAME);
	uint32_t jr_id;
	if (jr == nullptr)
		return 0;
	if (!parse_number(jr + strlen(SEC_UIO_DEVICE_NAME), &jr_id)) {
		CAAM_JR_LOG(WARNING, "UIO device %s: no job-ring number in its name, not used\n", d_name);
		return 0;
	}
	// Tested only once the name has proved to be a job ring's, so other UIO devices use up no
	// room. A surplus ring is skipped without failing the scan.
	if (uio_scanned >= MAX_SEC_JOB_RINGS) {
		CAAM_JR_LOG(WARNING, "job ring %u (%s) not used: at most %u job rings are supported\n", jr_id,
			    d_name, MAX_SEC_JOB_RINGS);
		return 0;
	}
	// Only the two numbers are written; uio_fd and the mapping stay as they are, so an entry that
	// is open remains taken through a new scan.
	g_uio_job_ring[uio_scanned].jr_id = jr_id;
	g_uio_job_ring[uio_scanned].uio_minor_number = uio_no;
	uio_scanned++;
	CAAM_JR_LOG(INFO, "Detected logical JRID:%d\n", int(jr_id));
	return 1;
}

/* The size of map 0 of UIO device uio_no, or 0 after logging. */
uint32_t uio_map_size(uint32_t uio_no)
{
	char dev[64], map[32], line[SEC_UIO_MAX_ATTR_FILE_NAME + 1];
	snprintf(dev, sizeof(dev), "%s/%s%u", SEC_UIO_DEVICE_SYS_ATTR_PATH, "uio", uio_no);
	snprintf(map, sizeof(map), "%s%d", SEC_UIO_MAP_DIR, 0);
	char sub[sizeof(map) + 16];
	snprintf(sub, sizeof(sub), "%s", map);
	if (file_read_first_line(dev, sub, "size", line) < 0) {
		CAAM_JR_LOG(ERR, "file_read_first_line() failed\n");
		return 0;
	}
	char *end = nullptr;
	errno = 0;
	// Base 16 accepts the "0x" prefix: "0x1000" gives 4096. Text without any digit leaves end at
	// line and is refused below.
	const unsigned long v = strtoul(line, &end, 16);
	if (errno != 0 || end == line || v > UINT32_MAX || (*end != '\0' && *end != '\n')) {
		CAAM_JR_LOG(ERR, "UIO device %u: map 0 size \"%.*s\" is no number\n", uio_no, 16, line);
		return 0;
	}
	// A smaller window would let register accesses run past the end of the mapping.
	if (v < SEC_MIN_MAP_SIZE) {
		CAAM_JR_LOG(ERR, "UIO device %u: map 0 of %lu bytes holds no register page\n", uio_no, v);
		return 0;
	}
	return uint32_t(v);
}

/* Maps the ring's register page: the window, or null after logging. */
void *map_registers(caam_jr_uio_job_ring *job_ring)
{
	job_ring->map_size = uio_map_size(job_ring->uio_minor_number);
	if (job_ring->map_size == 0)
		return nullptr;
	// UIO picks the map by page offset, so offset 0 is map 0, the one whose size was just read.
	// MAP_SHARED lets register writes reach the device.
	void *va = ovx_devfile_mmap(nullptr, job_ring->map_size, PROT_READ | PROT_WRITE, MAP_SHARED, job_ring->uio_fd, 0);
	if (va == MAP_FAILED) {
		CAAM_JR_LOG(ERR,
			    "Failed to map registers! errno = %d job ring fd  = %d,uio device id = %d, uio map id = %d\n",
			    errno, job_ring->uio_fd, int(job_ring->uio_minor_number), 0);
		return nullptr;
	}
	CAAM_JR_LOG(INFO, "UIO dev[%d] mapped region [id =%d] size 0x%x at %p\n", int(job_ring->uio_minor_number), 0,
		    job_ring->map_size, va);
	return va;
}

// Works on an entry in any state: free, open but unmapped, or fully set up. Each part is reset
// once released, so a second call does nothing.
void unmap_and_close(caam_jr_uio_job_ring *job_ring)
{
	if (job_ring->register_base != nullptr) {
		// Needs the map_size stored when the window was mapped, so that field must not change
		// while register_base is set.
		ovx_devfile_munmap(job_ring->register_base, job_ring->map_size);
		job_ring->register_base = nullptr;
	}
	if (job_ring->uio_fd != CAAM_JR_FREE_FD) {
		CAAM_JR_LOG(INFO, "Closed device file for job ring %d , fd = %d\n", int(job_ring->jr_id),
			    job_ring->uio_fd);
		ovx_devfile_close(job_ring->uio_fd);
		job_ring->uio_fd = CAAM_JR_FREE_FD;
	}
}

/* Writes the UIO device's interrupt switch: 0, or -1 after logging. */
int switch_irqs(int uio_fd, uint32_t on, const char *func)
{
	// UIO's interrupt control takes exactly one 32-bit value, 1 for on and 0 for off; a short
	// write counts as failure.
	if (write(uio_fd, &on, sizeof(on)) != ssize_t(sizeof(on))) {
		if (on)
			CAAM_JR_LOG(ERR,
				    "Failed to request SEC engine to enable job done and error IRQs through UIO control. "
				    "UIO FD %d. Reset SEC driver!\n",
				    uio_fd);
		else
			CAAM_JR_LOG(ERR,
				    "Failed to request SEC engine to disable job done and IRQs through UIO control. "
				    "UIO_FD %d Reset SEC driver!\n",
				    uio_fd);
		return -1;
	}
	if (on)
		CAAM_JR_LOG(INFO, "%s(): Enabled IRQs on jr with uio_fd %d\n", func, uio_fd);
	else
		CAAM_JR_LOG(INFO, "%s(): Disabled IRQs on jr with uio_fd %d\n", func, uio_fd);
	return 0;
}

} // namespace

// Returns the number of rings recorded, 0 when there are none, or -1 when the directory or a name
// file cannot be read.
int sec_configure(void)
{
	char path[OVX_SYS_PATH_MAX];
	DIR *d = nullptr;
	if (ovx_sys_path(path, sizeof(path), "%s", SEC_UIO_DEVICE_SYS_ATTR_PATH) >= 0)
		d = opendir(path);
	if (d == nullptr) {
		printf("\nError opening directory '%s': %s\n", SEC_UIO_DEVICE_SYS_ATTR_PATH, strerror(errno));
		return -1;
	}
	// Each scan refills the table from entry 0, in whatever order readdir delivers the devices.
	uio_scanned = 0;
	int found = 0;
	while (struct dirent *dir = readdir(d)) {
		const int r = scan_entry(dir->d_name);
		if (r < 0) {
			closedir(d);
			return -1;
		}
		found += r;
	}
	closedir(d);
	if (found > 0)
		CAAM_JR_LOG(INFO, "Total JR detected =%d\n", found);
	else
		CAAM_JR_LOG(ERR, "! No SEC Job Rings assigned for userspace usage!\n");
	return found;
}

// The result points into the shared table, not to a copy. The caller holds the entry until it
// passes its uio_fd to free_job_ring().
struct caam_jr_uio_job_ring *config_job_ring(void)
{
	caam_jr_uio_job_ring *job_ring = nullptr;
	for (unsigned i = 0; i < uio_scanned && job_ring == nullptr; i++)
		if (g_uio_job_ring[i].uio_fd == CAAM_JR_FREE_FD)
			job_ring = &g_uio_job_ring[i];
	if (job_ring == nullptr) {
		CAAM_JR_LOG(ERR, "No free job ring\n\n");
		return nullptr;
	}
	char uio_device_file_name[32];
	snprintf(uio_device_file_name, sizeof(uio_device_file_name), "%s%d", SEC_UIO_DEVICE_FILE_NAME,
		 int(job_ring->uio_minor_number));
	const int fd = ovx_devfile_open(uio_device_file_name, O_RDWR | O_CLOEXEC);
	if (fd < 0) {
		CAAM_JR_LOG(ERR, "Failed to open UIO device file for job ring %d\n", int(job_ring->jr_id));
		return nullptr;
	}
	g_uio_jr_num++;
	// Has to be stored before map_registers(), which maps through this descriptor; it also marks
	// the entry as taken.
	job_ring->uio_fd = fd;
	CAAM_JR_LOG(INFO, "Open device(%s) file for job ring=%d , uio_fd = %d\n", uio_device_file_name,
		    int(job_ring->jr_id), fd);
	job_ring->register_base = map_registers(job_ring);
	if (job_ring->register_base == nullptr) {
		CAAM_JR_LOG(ERR, "Failed to map SEC registers\n");
		/* an entry that cannot be mapped is of no use: give it back whole */
		unmap_and_close(job_ring);
		g_uio_jr_num--;
		return nullptr;
	}
	return job_ring;
}

void free_job_ring(int uio_fd)
{
	// Without this test the free mark would match the first unused entry and lower the open count
	// for a ring nobody held.
	if (uio_fd == CAAM_JR_FREE_FD)
		return;
	for (unsigned i = 0; i < MAX_SEC_JOB_RINGS; i++) {
		if (g_uio_job_ring[i].uio_fd != uio_fd)
			continue;
		unmap_and_close(&g_uio_job_ring[i]);
		g_uio_jr_num--;
		return;
	}
}

// Closes whatever is still open, so register pointers handed out earlier are invalid afterwards.
// The scanned numbers stay, and rings can be taken again without a new scan.
int sec_cleanup(void)
{
	for (unsigned i = 0; i < MAX_SEC_JOB_RINGS; i++)
		unmap_and_close(&g_uio_job_ring[i]);
	g_uio_jr_num = 0;
	return 0;
}

int caam_jr_enable_irqs(int uio_fd)
{
	return switch_irqs(uio_fd, 1, "caam_jr_enable_irqs");
}

int caam_jr_disable_irqs(int uio_fd)
{
	return switch_irqs(uio_fd, 0, "caam_jr_disable_irqs");
}

} // namespace ovx::caam_jr
