/* The device-model fixture (test_model_board.h). */
#include "test_model_board.h"

#include "vfio_model.h"

namespace ovx_test {

using ovx::model::E1000Card;

ModelBoard::ModelBoard() = default;

// The cards are cleared by hand because members are otherwise destroyed only after this body, when
// the tree is already deactivated and the VFIO model uninstalled.
ModelBoard::~ModelBoard()
{
	cards_.clear();
	tree_.deactivate();
	if (vfio_)
		vfio_model::uninstall();
}

void ModelBoard::strict(E1000Card &c, const CardOptions &o)
{
	if (o.strict)
		c.port(0).fn().set_strict(0, true);
}

E1000Card &ModelBoard::e1000(ovx::model::E1000Variant v, const std::string &addr, int uio_no,
			     const CardOptions &o)
{
	E1000Card &c = add<E1000Card>(v, addr, uio_no, o.mac);
	strict(c, o);
	return c;
}

E1000Card &ModelBoard::e1000(ovx::model::E1000Variant v, const std::string &addr, const E1000Binding &bind,
			     const CardOptions &o)
{
	// A negative group means the card does not need the VFIO model.
	if (bind.iommu_group >= 0)
		vfio();
	E1000Card &c = add<E1000Card>(v, addr, bind, o.mac);
	strict(c, o);
	return c;
}

// A successful install happens once; after a failure the flag stays false and the next call tries
// again.
bool ModelBoard::vfio()
{
	if (!vfio_)
		vfio_ = vfio_model::install() == 0;
	return vfio_;
}

// The tree is activated only if every function was made; otherwise why, which must not be null,
// names the first failure.
bool ModelBoard::ready(std::string *why)
{
	for (const auto &c : cards_)
		for (const ovx::model::Function *fn : c->functions())
			if (!fn->ok()) {
				*why = "function not made: " + fn->desc().addr;
				return false;
			}
	tree_.activate();
	return true;
}

} // namespace ovx_test
