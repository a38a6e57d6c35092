/* The application's callbacks run with no ring lock held: one that waits
 * for the bursts on the device (as the vhost port's do) must not wait for
 * a burst that waits for a lock the handler holds. */
#include <gtest/gtest.h>

#include "ovx_test_env.h"
#include "vhost_frontend.h"

using namespace ovx::vhost;
using namespace vhost_test;

namespace {

constexpr uint64_t F_VERSION_1 = 1ULL << 32;
constexpr uint64_t F_PROTOCOL = 1ULL << 30;

/* Each callback tries every ring lock of the device: taken means free. */
struct LockProbe {
	static inline vhost_dev *dev;
	static inline std::atomic<int> calls, held;
	static void probe()
	{
		calls++;
		for (unsigned i = 0; i < VHOST_MAX_VRING; i++) {
			vhost_vq *vq = dev->virtqueue[i];
			if (vq == nullptr)
				continue;
			if (!ovx_spinlock_trylock(&vq->access_lock)) {
				held++;
				continue;
			}
			ovx_spinlock_unlock(&vq->access_lock);
		}
	}
	static int new_device(int) { probe(); return 0; }
	static void destroy_device(int) { probe(); }
	static int vring_state_changed(int, uint16_t, int) { probe(); return 0; }
	static int features_update(int, uint64_t) { probe(); return 0; }
	static constexpr ovx_vhost_callbacks ops = {new_device, destroy_device, vring_state_changed, features_update,
						     nullptr, nullptr, {}};
};

TEST(VhostCallbacks, RunWithoutRingLocks)
{
	ovx_test::EalArgs args;
	ASSERT_GE(args.init(), 0);
	GuestMem g(1 << 20);
	FrontEnd fe;
	fe.dev()->notify_ops = &LockProbe::ops;
	LockProbe::dev = fe.dev();
	LockProbe::calls = LockProbe::held = 0;
	fe.bring_up(g, F_VERSION_1 | F_PROTOCOL);
	ASSERT_TRUE(fe.dev()->flags & VIRTIO_DEV_RUNNING);
	EXPECT_EQ(fe.run(FrontEnd::state(VHOST_USER_SET_VRING_ENABLE, 1, 1)), 0);
	EXPECT_TRUE(fe.vq(1)->enabled) << "the ring is enabled by the time the application hears of it";
	EXPECT_EQ(fe.run(FrontEnd::u64(VHOST_USER_SET_FEATURES, F_VERSION_1)), 0) << "features change while running";
	EXPECT_EQ(fe.run(FrontEnd::make(VHOST_USER_RESET_OWNER)), 0);
	EXPECT_FALSE(fe.dev()->flags & VIRTIO_DEV_RUNNING);
	EXPECT_EQ(LockProbe::calls.load(), 4) << "new device, ring state, features, destroy";
	EXPECT_EQ(LockProbe::held.load(), 0) << "a callback ran under a ring lock";
}

} // namespace
