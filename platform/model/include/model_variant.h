/*
 * What every controller family's variant row holds: one row per device id,
 * extended by the family with what only it has (PHY, firmware versions,
 * media, the variant's own registers).
 *
 *   struct ToyRow : model::VariantRow {
 *       uint32_t phy_id;
 *   };
 *   constexpr ToyRow ROWS[] = {
 *       {{"toy-1", 0x1234, 1, 0x20000, 64, 1, model::DescFormat::legacy}, 0x01410c20},
 *   };
 *
 * A family whose configuration sets functions, queues or the NVM size
 * (the 40 GbE card) keeps the row's as its defaults.
 */
#ifndef MODEL_VARIANT_H
#define MODEL_VARIANT_H

#include <stdint.h>

namespace ovx::model {

/* The receive and transmit descriptor layouts a variant's rings use. */
enum class DescFormat : uint8_t {
	legacy,   /* the first gigabit controllers' */
	advanced, /* the later gigabit and the 10 GbE controllers' */
	queue_context, /* the 40 GbE controllers': rings set up from queue contexts */
};

struct VariantRow {
	const char *name;
	uint16_t device_id;
	unsigned functions;
	uint32_t bar_len;   /* BAR 0 */
	unsigned nvm_words;
	unsigned queues;    /* receive and transmit queues of a function, each */
	DescFormat desc;
};

} // namespace ovx::model

#endif /* MODEL_VARIANT_H */
