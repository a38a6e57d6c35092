/*
 * Probing the em port on 1 GbE models through the runtime's PCI scan. The
 * models serve a BAR only once it is attached to the address the bus
 * mapped, which happens inside the probe: the em driver record is taken
 * off the bus and probed through a record of the same name that attaches
 * the model first (and detaches it after the port's removal).
 *
 *   std::vector<E1000Card *> cards = {&a, &b};
 *   if (!em_model_probe::install(cards, &why)) ...   // before ovx_eal_init
 *   ... ovx_eal_init with the fake tree active: the ports exist
 */
#ifndef EM_MODEL_PROBE_H
#define EM_MODEL_PROBE_H

#include <errno.h>
#include <string.h>

#include <string>
#include <vector>

#include "e1000_model.h"
#include "ovx_bus_pci.h"

namespace em_model_probe {

struct State {
	std::vector<ovx::model::E1000Card *> cards;
	ovx_pci_driver *em = nullptr;
	ovx_pci_driver shim = {};
};

inline State &state()
{
	static State s;
	return s;
}

inline ovx::model::E1000Card *card_at(const char *name)
{
	for (ovx::model::E1000Card *c : state().cards)
		if (c->port(0).fn().desc().addr == name)
			return c;
	return nullptr;
}

inline int probe(ovx_pci_driver *dr, ovx_pci_device *dev)
{
	ovx::model::E1000Card *c = card_at(dev->name);
	/* The 82574L's view is strict: an access past the register helpers faults. */
	const bool strict = c != nullptr && c->variant() == ovx::model::E1000Variant::i82574l;
	if (c == nullptr || c->port(0).fn().attach(0, dev->mem_resource[0].addr, strict) != 0)
		return -ENODEV;
	return state().em->probe(dr, dev);
}

inline int remove(ovx_pci_device *dev)
{
	const int ret = state().em->remove(dev);
	if (ovx::model::E1000Card *c = card_at(dev->name))
		c->port(0).fn().detach(0);
	return ret;
}

/* Swaps the em driver record for the attaching one; false with the reason. */
inline bool install(const std::vector<ovx::model::E1000Card *> &cards, std::string *why)
{
	State &s = state();
	s.cards = cards;
	ovx_pci_driver *dr;
	TAILQ_FOREACH(dr, &ovx_pci_bus.driver_list, next)
		if (strcmp(dr->driver.name, "net_e1000_em") == 0)
			s.em = dr;
	if (s.em == nullptr) {
		*why = "no net_e1000_em driver";
		return false;
	}
	ovx_pci_unregister(s.em);
	s.shim = *s.em;
	s.shim.probe = probe;
	s.shim.remove = remove;
	ovx_pci_register(&s.shim);
	return true;
}

} // namespace em_model_probe

#endif /* EM_MODEL_PROBE_H */
