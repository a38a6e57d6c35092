/*
 * The 82599 model's queue registers: both receive banks and the transmit
 * bank as storage, the queue-enable handshake of RXDCTL/TXDCTL, and the
 * receive, transmit, RSS and pool registers the port programs at start.
 * Frames move through the rings of the first receive bank and the
 * transmit bank (ixgbe_model_datapath.cpp).
 */
#include "ixgbe_model.h"
#include "ixgbe_model_queue_regs.h"
#include "model_queues.h"

namespace ovx::model {

using namespace x82599;

namespace {

constexpr QueueField rx_fields[] = {
	{Q_RDBAL, "RDBAL"}, {Q_RDBAH, "RDBAH"}, {Q_RDLEN, "RDLEN"},   {Q_DCA_RXCTRL, "DCA_RXCTRL"},
	{Q_RDH, "RDH"},     {Q_SRRCTL, "SRRCTL"}, {Q_RDT, "RDT"},     {Q_RSC_CTL, "RSC_CTL"},
};

} // namespace

/*
 * A queue's enable bit (25) follows a write after knobs.queue_enable_reads
 * reads of the register, or never (-1): until then reads show the bit as
 * it was. The other bits are storage.
 */
void Ixgbe82599Function::declare_queue_enable(uint32_t base, unsigned count, const char *name)
{
	RegFile &r = regs();
	for (unsigned q = 0; q < count; q++)
		qenable_[base + QUEUE_STRIDE * q] = QueueEnable{};
	r.declare(named(name, base, RegKind::rw, 0, count, QUEUE_STRIDE),
		  [this](RegFile &, uint32_t off, uint32_t v) {
			  QueueEnable &e = qenable_[off];
			  if (e.left == 0)
				  e.shown = v & XDCTL_ENABLE;
			  else if (e.left != ~0u)
				  e.left--;
			  return (v & ~XDCTL_ENABLE) | e.shown;
		  },
		  [this](RegFile &, uint32_t off, uint32_t v, uint32_t) {
			  QueueEnable &e = qenable_[off];
			  if ((v & XDCTL_ENABLE) == e.shown)
				  return;
			  const int n = card_.knobs.queue_enable_reads;
			  e.left = n < 0 ? ~0u : unsigned(n);
		  });
}

void Ixgbe82599Function::declare_queues()
{
	RegFile &r = regs();
	/* The first receive bank and the transmit bank carry the data path's doorbells. */
	data_->declare();
	QueueBlock(r, {"rx", RX_BANK1, QUEUE_STRIDE, RX_BANK_QUEUES, rx_fields}).declare(nullptr);
	declare_queue_enable(RX_BANK0 + Q_RXDCTL, RX_BANK_QUEUES, "RXDCTL");
	declare_queue_enable(RX_BANK1 + Q_RXDCTL, RX_BANK_QUEUES, "RXDCTL");
	declare_queue_enable(TX_BANK + Q_TXDCTL, TX_QUEUES, "TXDCTL");
	for (unsigned q = 0; q < LEGACY_QUEUES; q++) {
		r.declare({SRRCTL_LEGACY + 4 * q, 0, RegKind::alias, 1, 4, ~0u, RX_BANK0 + QUEUE_STRIDE * q + Q_SRRCTL});
		r.declare({DCA_RXCTRL_LEGACY + 4 * q, 0, RegKind::alias, 1, 4, ~0u,
			   RX_BANK0 + QUEUE_STRIDE * q + Q_DCA_RXCTRL});
	}

	r.declare(named("RDRXCTL", RDRXCTL));
	r.declare(named("QDE", QDE));
	r.declare(named("MHADD", MHADD));
	r.declare(named("RXCSUM", RXCSUM));
	r.declare(named("RFCTL", RFCTL));
	r.declare(named("VLNCTRL", VLNCTRL));
	r.declare(named("PFVFRE", PFVFRE0, RegKind::rw, 0, 2));
	r.declare(named("PSRTYPE", PSRTYPE0, RegKind::rw, 0, PSRTYPE_LOW));
	r.declare(named("PSRTYPE16", PSRTYPE16, RegKind::rw, 0, PSRTYPE_HIGH));
	r.declare(named("MRQC", MRQC));
	r.declare(named("RETA", RETA0, RegKind::rw, 0, RETA_WORDS));
	r.declare(named("RSSRK", RSSRK0, RegKind::rw, 0, RSSRK_WORDS));
	r.declare(named("VMOLR", VMOLR0, RegKind::rw, 0, VMOLR_POOLS));
	r.declare(named("RTTDCS", RTTDCS));
	r.declare(named("PFVFTE", PFVFTE0, RegKind::rw, 0, 2));
	r.declare(named("MTQC", MTQC));
	r.declare(named("PFVMTXSW", PFVMTXSW0, RegKind::rw, 0, 2));
}

/* The device reset reaches every queue and unit register declared here. */
void Ixgbe82599Function::reset_queues()
{
	RegFile &r = regs();
	r.reset_range(RX_BANK0, RX_BANK0 + QUEUE_STRIDE * RX_BANK_QUEUES);
	r.reset_range(RX_BANK1, RX_BANK1 + QUEUE_STRIDE * RX_BANK_QUEUES);
	r.reset_range(TX_BANK, TX_BANK + QUEUE_STRIDE * TX_QUEUES);
	for (auto &e : qenable_)
		e.second = QueueEnable{};
	static constexpr std::pair<uint32_t, unsigned> units[] = {
		{RDRXCTL, 2}, {MHADD, 1},  {RXCSUM, 1},  {RFCTL, 1},     {VLNCTRL, 1},         {PFVFRE0, 2},
		{PSRTYPE0, PSRTYPE_LOW}, {PSRTYPE16, PSRTYPE_HIGH}, {MRQC, 1}, {RETA0, RETA_WORDS},
		{RSSRK0, RSSRK_WORDS}, {VMOLR0, VMOLR_POOLS}, {RTTDCS, 1}, {DMATXCTL, 1}, {RQSMR0, STAT_MAP_WORDS}, {TQSM0, STAT_MAP_WORDS}, {PFVFTE0, 2}, {MTQC, 1},
		{PFVMTXSW0, 2},
	};
	for (const auto &u : units)
		r.reset_range(u.first, u.first + 4 * u.second);
}

} // namespace ovx::model
