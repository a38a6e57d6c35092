/* The device-file seam: claims, real descriptors, system calls otherwise. */
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>

#include <gtest/gtest.h>

#include <ovx_devfile.h>
#include <ovx_platform.h>

namespace {

/* A tiny model: "<prefix>/mem" is a memfd, "<prefix>/evt" an eventfd; an
 * ioctl answers the request number plus the file's first byte. It knows
 * its descriptors by inode, so a copy received over a socket is its own. */
struct FakeModel {
	explicit FakeModel(const char *t) : tag(t) {}
	std::string tag;
	std::set<ino_t> inos;
	std::string last_open;
	int ioctls = 0;

	static FakeModel *of(void *ctx) { return static_cast<FakeModel *>(ctx); }
	static ino_t ino(int fd)
	{
		struct stat st;
		return fstat(fd, &st) == 0 ? st.st_ino : 0;
	}
	static int open_cb(void *ctx, const char *path, int)
	{
		FakeModel *m = of(ctx);
		m->last_open = path;
		int fd;
		std::string p = path;
		if (p.size() >= 4 && p.compare(p.size() - 4, 4, "/mem") == 0) {
			fd = memfd_create("fake-dev", MFD_CLOEXEC);
			if (fd >= 0 && (ftruncate(fd, 4096) != 0 || pwrite(fd, m->tag.data(), 1, 0) != 1))
				return -EIO;
		} else if (p.size() >= 4 && p.compare(p.size() - 4, 4, "/evt") == 0) {
			fd = eventfd(0, EFD_CLOEXEC);
		} else {
			return -ENOENT;
		}
		if (fd < 0)
			return -errno;
		m->inos.insert(ino(fd));
		return fd;
	}
	static int owns_cb(void *ctx, int fd) { return of(ctx)->inos.count(ino(fd)) ? 1 : 0; }
	static int ioctl_cb(void *ctx, int fd, unsigned long req, void *)
	{
		of(ctx)->ioctls++;
		if (req == 99)
			return -EPERM;
		char c = 0;
		pread(fd, &c, 1, 0);
		return static_cast<int>(req) + c;
	}
};

const ovx_devfile_model fake_ops = {"fake", FakeModel::open_cb, FakeModel::owns_cb,
				    FakeModel::ioctl_cb, nullptr, nullptr, nullptr,
				    nullptr, nullptr, nullptr};

struct ClaimGuard {
	std::vector<std::string> prefixes;
	~ClaimGuard()
	{
		for (auto &p : prefixes)
			ovx_devfile_unclaim(p.c_str());
		ovx_platform_set_root(nullptr);
	}
};

} // namespace

TEST(DevFile, ClaimedPathsAnswerWithRealDescriptors)
{
	FakeModel m("\x01");
	ClaimGuard g{{"/dev/fake"}};
	ASSERT_EQ(ovx_devfile_claim("/dev/fake", &fake_ops, &m), 0);
	EXPECT_EQ(ovx_devfile_model_active(), 1);

	/* The model sees the logical path whatever the root. */
	ASSERT_EQ(ovx_platform_set_root("/tmp/somewhere"), 0);
	int fd = ovx_devfile_open("/dev/fake/mem", O_RDWR);
	ASSERT_GE(fd, 0) << strerror(errno);
	EXPECT_EQ(m.last_open, "/dev/fake/mem");
	EXPECT_EQ(ovx_devfile_ioctl(fd, 10, nullptr), 11);
	EXPECT_EQ(ovx_devfile_ioctl(fd, 99, nullptr), -1);
	EXPECT_EQ(errno, EPERM) << "a model's -errno becomes -1 and errno";

	/* The descriptor is real: mmap and positioned I/O need no model. */
	void *p = ovx_devfile_mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
	ASSERT_NE(p, MAP_FAILED);
	EXPECT_EQ(static_cast<char *>(p)[0], 1);
	static_cast<char *>(p)[1] = 7;
	char c = 0;
	EXPECT_EQ(ovx_devfile_pread(fd, &c, 1, 1), 1);
	EXPECT_EQ(c, 7);
	munmap(p, 4096);

	/* Passed over a socket, the copy still reaches the model. */
	int sv[2];
	ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sv), 0);
	char byte = 0;
	iovec iov = {&byte, 1};
	alignas(cmsghdr) char ctl[CMSG_SPACE(sizeof(int))] = {};
	msghdr h = {};
	h.msg_iov = &iov;
	h.msg_iovlen = 1;
	h.msg_control = ctl;
	h.msg_controllen = sizeof(ctl);
	cmsghdr *cm = CMSG_FIRSTHDR(&h);
	cm->cmsg_level = SOL_SOCKET;
	cm->cmsg_type = SCM_RIGHTS;
	cm->cmsg_len = CMSG_LEN(sizeof(int));
	memcpy(CMSG_DATA(cm), &fd, sizeof(int));
	ASSERT_EQ(sendmsg(sv[0], &h, 0), 1);
	memset(ctl, 0, sizeof(ctl));
	ASSERT_EQ(recvmsg(sv[1], &h, 0), 1);
	int copy = -1;
	memcpy(&copy, CMSG_DATA(CMSG_FIRSTHDR(&h)), sizeof(int));
	ASSERT_NE(copy, fd);
	EXPECT_EQ(ovx_devfile_ioctl(copy, 20, nullptr), 21);
	EXPECT_EQ(ovx_devfile_close(copy), 0);
	EXPECT_EQ(ovx_devfile_close(fd), 0);
	close(sv[0]);
	close(sv[1]);

	int efd = ovx_devfile_open("/dev/fake/evt", O_RDWR);
	ASSERT_GE(efd, 0);
	uint64_t one = 1;
	EXPECT_EQ(write(efd, &one, sizeof(one)), 8) << "an eventfd the caller can poll";
	ovx_devfile_close(efd);
}

TEST(DevFile, PrefixesMatchWholeComponentsLongestFirst)
{
	FakeModel outer("\x01"), inner("\x02");
	ClaimGuard g{{"/dev/fake", "/dev/fake/deep"}};
	ASSERT_EQ(ovx_devfile_claim("/dev/fake", &fake_ops, &outer), 0);
	ASSERT_EQ(ovx_devfile_claim("/dev/fake/deep/", &fake_ops, &inner), 0);
	EXPECT_EQ(ovx_devfile_claim("/dev/fake", &fake_ops, &outer), -EEXIST);
	EXPECT_EQ(ovx_devfile_claim("dev/rel", &fake_ops, &outer), -EINVAL);
	ovx_devfile_model no_owner = fake_ops;
	no_owner.owns_fd = nullptr;
	EXPECT_EQ(ovx_devfile_claim("/dev/other", &no_owner, &outer), -EINVAL);

	int a = ovx_devfile_open("/dev/fake/mem", O_RDWR);
	int b = ovx_devfile_open("/dev/fake/deep/mem", O_RDWR);
	ASSERT_GE(a, 0);
	ASSERT_GE(b, 0);
	EXPECT_EQ(ovx_devfile_ioctl(a, 0, nullptr), 1);
	EXPECT_EQ(ovx_devfile_ioctl(b, 0, nullptr), 2);
	ovx_devfile_close(a);
	ovx_devfile_close(b);

	/* "/dev/fakex" only shares characters with the claim: the system answers. */
	errno = 0;
	EXPECT_EQ(ovx_devfile_open("/dev/fakex/mem", O_RDWR), -1);
	EXPECT_EQ(errno, ENOENT);
	EXPECT_EQ(outer.last_open, "/dev/fake/mem");

	EXPECT_EQ(ovx_devfile_unclaim("/dev/fake/deep"), 0);
	EXPECT_EQ(ovx_devfile_unclaim("/dev/fake/deep"), -ENOENT);
	b = ovx_devfile_open("/dev/fake/deep/mem", O_RDWR);
	ASSERT_GE(b, 0);
	EXPECT_EQ(ovx_devfile_ioctl(b, 0, nullptr), 1) << "the outer claim takes over";
	ovx_devfile_close(b);
}

/* A prefix ending in '*' covers every name that starts with its text; a
 * plain claim of the same text or a longer one is preferred. */
TEST(DevFile, FamilyClaimsCoverEveryNameWithTheirText)
{
	FakeModel family("\x01"), plain("\x02"), longer("\x03");
	ClaimGuard g{{"/dev/fam*", "/dev/fam", "/dev/fam12*"}};
	ASSERT_EQ(ovx_devfile_claim("/dev/fam*", &fake_ops, &family), 0);
	EXPECT_EQ(ovx_devfile_claim("/dev/fam*", &fake_ops, &family), -EEXIST);

	struct Case {
		const char *path;
		int answer; /* ioctl 0 answers the model's tag; 0: not claimed */
	};
	const auto check = [](const Case &c) {
		errno = 0;
		const int fd = ovx_devfile_open(c.path, O_RDWR);
		if (c.answer == 0) {
			EXPECT_EQ(fd, -1) << c.path;
			EXPECT_EQ(errno, ENOENT) << c.path;
			return;
		}
		ASSERT_GE(fd, 0) << c.path;
		EXPECT_EQ(ovx_devfile_ioctl(fd, 0, nullptr), c.answer) << c.path;
		ovx_devfile_close(fd);
	};
	for (const Case &c : {Case{"/dev/fam3/mem", 1}, Case{"/dev/famous/mem", 1}, Case{"/dev/fam/mem", 1},
			      Case{"/dev/fa/mem", 0}})
		check(c);

	/* The plain claim of the same text takes its own component, the longer
	 * family the names it covers. */
	ASSERT_EQ(ovx_devfile_claim("/dev/fam", &fake_ops, &plain), 0);
	ASSERT_EQ(ovx_devfile_claim("/dev/fam12*", &fake_ops, &longer), 0);
	for (const Case &c : {Case{"/dev/fam/mem", 2}, Case{"/dev/fam3/mem", 1}, Case{"/dev/fam12/mem", 3},
			      Case{"/dev/fam123/mem", 3}, Case{"/dev/fam1/mem", 1}})
		check(c);

	EXPECT_EQ(ovx_devfile_unclaim("/dev/fam"), 0);
	EXPECT_EQ(ovx_devfile_unclaim("/dev/fam*"), 0);
	EXPECT_EQ(ovx_devfile_unclaim("/dev/fam*"), -ENOENT);
	check(Case{"/dev/fam3/mem", 0});
	check(Case{"/dev/fam12/mem", 3});
}

/* The table holds OVX_DEVFILE_MAX_CLAIMS claims with those of the process
 * (stand-ins claim before main); one more is refused until one goes. */
TEST(DevFile, TableHoldsItsClaimsAndRefusesOneMore)
{
	FakeModel m("\x01");
	ClaimGuard g;
	int made = 0;
	for (int i = 0; i < OVX_DEVFILE_MAX_CLAIMS + 1; i++) {
		const std::string p = "/dev/many" + std::to_string(i);
		const int rc = ovx_devfile_claim(p.c_str(), &fake_ops, &m);
		if (rc == -ENOSPC)
			break;
		ASSERT_EQ(rc, 0);
		g.prefixes.push_back(p);
		made++;
	}
	EXPECT_GE(made, 24) << "room for every function of a few multi-function models";
	EXPECT_LT(made, OVX_DEVFILE_MAX_CLAIMS + 1);
	const std::string last = "/dev/many" + std::to_string(made - 1);
	const int fd = ovx_devfile_open((last + "/mem").c_str(), O_RDWR);
	ASSERT_GE(fd, 0);
	ovx_devfile_close(fd);
	ASSERT_EQ(ovx_devfile_unclaim(last.c_str()), 0);
	g.prefixes.pop_back();
	EXPECT_EQ(ovx_devfile_claim("/dev/many-again", &fake_ops, &m), 0);
	g.prefixes.push_back("/dev/many-again");
}

/* Unclaimed paths are system calls on the path resolved under the root;
 * descriptors no model owns are system calls too. */
TEST(DevFile, UnclaimedPathsAreSystemCallsUnderTheRoot)
{
	ClaimGuard g;
	char tmpl[] = "/tmp/ovx-devfile-XXXXXX";
	ASSERT_NE(mkdtemp(tmpl), nullptr);
	const std::string root = tmpl;
	ASSERT_EQ(mkdir((root + "/sys").c_str(), 0755), 0);
	int f = open((root + "/sys/value").c_str(), O_CREAT | O_WRONLY, 0644);
	ASSERT_GE(f, 0);
	ASSERT_EQ(write(f, "42\n", 3), 3);
	close(f);
	ASSERT_EQ(symlink("../../kernel/iommu_groups/7", (root + "/sys/link").c_str()), 0);

	ASSERT_EQ(ovx_platform_set_root(tmpl), 0);
	int fd = ovx_devfile_open("/sys/value", O_RDONLY);
	ASSERT_GE(fd, 0);
	char buf[8] = {};
	EXPECT_EQ(ovx_devfile_pread(fd, buf, sizeof(buf), 0), 3);
	EXPECT_STREQ(buf, "42\n");
	EXPECT_EQ(ovx_devfile_ioctl(fd, 0x4f560001, nullptr), -1);
	/* A regular file has no such request (user emulation says ENOSYS). */
	EXPECT_TRUE(errno == ENOTTY || errno == ENOSYS) << errno;
	EXPECT_EQ(ovx_devfile_close(fd), 0);

	char link[64] = {};
	EXPECT_EQ(ovx_devfile_readlink("/sys/link", link, sizeof(link) - 1), 27);
	EXPECT_STREQ(link, "../../kernel/iommu_groups/7");
	struct stat st;
	EXPECT_EQ(ovx_devfile_stat("/sys", &st), 0);
	EXPECT_TRUE(S_ISDIR(st.st_mode));
	EXPECT_EQ(ovx_devfile_stat("/sys/missing", &st), -1);
	EXPECT_EQ(errno, ENOENT);

	unlink((root + "/sys/link").c_str());
	unlink((root + "/sys/value").c_str());
	rmdir((root + "/sys").c_str());
	rmdir(tmpl);
}
