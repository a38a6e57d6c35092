/*
 * The one fixture of tests that run drivers on device models: a fake PCI
 * tree with the controller models a test puts on it, made where a machine
 * would have them, so that the runtime's own scan and probe find them.
 * Models attach themselves when the bus maps their BARs (model_device.h):
 * no driver record is swapped, no hook is installed.
 *
 *   ovx_test::ModelBoard board;
 *   E1000Card &em = board.e1000(E1000Variant::i82574l, "0000:06:00.0", 4, {.strict = true});
 *   E1000Card &igb = board.e1000(E1000Variant::i350, "0000:07:00.0", {.iommu_group = 7});
 *   auto &x = board.add<Ixgbe82599Card>("0000:09:00.0", 8);   // any model::Card, on the tree
 *   if (!board.ready(&why)) ...            // every function made; tree active
 *   if (!ModelBoard::start_runtime(&why)) ... // the runtime's scan probes them
 *
 * A 1 GbE card on a VFIO group installs the VFIO stand-in (once); before
 * add()ing another card on a group, call vfio(). The board uninstalls the
 * stand-in when it goes. The tree is deactivated and removed with the
 * board, after its cards.
 */
#ifndef TEST_MODEL_BOARD_H
#define TEST_MODEL_BOARD_H

#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "e1000_model.h"
#include "fake_pci_tree.h"

namespace ovx_test {

struct CardOptions {
	/* Function 0's view of BAR 0 is inaccessible: an access past the
	 * register helpers faults where it happens. */
	bool strict = false;
	std::array<uint8_t, 6> mac = {0x00, 0x1b, 0x21, 0x0a, 0x0b, 0x00};
};

using ovx::model::E1000Binding;

class ModelBoard {
public:
	ModelBoard();
	~ModelBoard();
	ModelBoard(const ModelBoard &) = delete;
	ModelBoard &operator=(const ModelBoard &) = delete;

	ovx_platform::FakePciTree &tree() { return tree_; }

	/* A 1 GbE controller whose functions get UIO numbers from uio_no on
	 * (none, and no driver, when uio_no < 0). */
	ovx::model::E1000Card &e1000(ovx::model::E1000Variant v, const std::string &addr, int uio_no,
				     const CardOptions &o = CardOptions());
	/* The same bound as `bind` says: UIO, or vfio-pci in one IOMMU group
	 * of the VFIO stand-in; only some functions bound. */
	ovx::model::E1000Card &e1000(ovx::model::E1000Variant v, const std::string &addr, const E1000Binding &bind,
				     const CardOptions &o = CardOptions());

	/* Any controller model, made on the board's tree with the card's own
	 * arguments after the tree, and destroyed with the board, before the
	 * tree goes. */
	template <class C, class... A> C &add(A &&...args)
	{
		auto c = std::make_unique<C>(tree_, std::forward<A>(args)...);
		C &card = *c;
		cards_.push_back(std::move(c));
		return card;
	}
	/* Installs the VFIO stand-in (once) for the cards to come; false
	 * when it cannot be installed. */
	bool vfio();

	/* True when every function of every card was made; activates the tree
	 * (the bus scans it from then on). The reason otherwise. */
	bool ready(std::string *why);

	/* Starts the runtime on the board's tree (its PCI scan probes the
	 * cards' functions) with 64 MiB of hugepages (or, `huge` false, 128 MiB
	 * of ordinary memory) and the `extra` options; false with the reason
	 * when it does not start. Part of the test kit (tests only). */
	static bool start_runtime(std::string *why, const std::vector<std::string> &extra = {}, bool huge = true);
	/* ready(), then start_runtime(). */
	bool ready_and_running(std::string *why)
	{
		return ready(why) && start_runtime(why);
	}

private:
	void strict(ovx::model::E1000Card &c, const CardOptions &o);
	ovx_platform::FakePciTree tree_;
	std::vector<std::unique_ptr<ovx::model::Card>> cards_;
	bool vfio_ = false;
};

} // namespace ovx_test

#endif /* TEST_MODEL_BOARD_H */
