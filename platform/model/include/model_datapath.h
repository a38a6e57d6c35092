/*
 * What every family's data path holds around its receive pipeline and
 * rings: the in-memory back end it starts on, the back end in use, the
 * pipeline, the pool hooks, and the engine loop that pumps it.
 *
 *   class MyDataPath : public DataPathBase {
 *       MyDataPath(RegFile &regs) : DataPathBase(regs) { pipe_.stage(...); }
 *       ~MyDataPath() { stop(); }     // before the stages' state goes
 *       void transmitted(const Frame &f) override { count(f); send_on(f, q, false); }
 *   };
 *   rings_.transmit(q, sender());           // every frame the rings send reaches transmitted()
 *   dp.capture().inject(frame); dp.pump();  // a frame arrives, the device moves it
 *   dp.start();                             // or a thread pumps until stop()
 *
 * Everything runs under the register file's lock, as the doorbells do.
 */
#ifndef MODEL_DATAPATH_H
#define MODEL_DATAPATH_H

#include <stdint.h>

#include "model_engine.h"
#include "model_regs.h"
#include "model_ring.h"
#include "model_rxpipe.h"

namespace ovx::model {

class DataPathBase {
public:
	explicit DataPathBase(RegFile &regs);
	/* A derived data path stops the loop in its own destructor: the
	 * pipeline's stages use its members. */
	virtual ~DataPathBase();
	DataPathBase(const DataPathBase &) = delete;
	DataPathBase &operator=(const DataPathBase &) = delete;

	CaptureBackend &capture() { return capture_; }
	/* Where frames go and come from (default: capture()); null restores the default. */
	void set_backend(Backend *b);
	/* Moves waiting frames into receive rings. */
	void pump();
	/* A thread that pumps every `period_us` until stop() (for back ends fed from outside). */
	void start(unsigned period_us = 100);
	void stop();
	/* The queue of a received frame in place of RSS, and the switch that
	 * keeps a sent frame inside the controller (model_rxpipe.h). */
	void set_pool_select(PoolSelect fn);
	void set_local_switch(LocalSwitch fn);
	/* Frames dropped by the filters, too long, or for a disabled queue. */
	uint64_t dropped() const { return pipe_.dropped(); }

protected:
	/* A frame sent from queue q, counted: received again when `loop` or the
	 * local switch says so, else handed to the back end. */
	void send_on(const Frame &f, unsigned q, bool loop);
	/* Where the transmit engines send: each frame reaches transmitted(). */
	Backend &sender() { return sender_; }
	/* A frame the transmit engines sent: a family counts it and sends it
	 * on (send_on); by default it goes to the back end. */
	virtual void transmitted(const Frame &f);

	RegFile &regs_;
	CaptureBackend capture_;
	Backend *backend_;
	DataPathHooks hooks_;
	RxPipeline pipe_;

private:
	struct Sender : Backend {
		explicit Sender(DataPathBase &d) : dp(d) {}
		void transmit(const Frame &f) override { dp.transmitted(f); }
		bool receive(Frame *) override { return false; }
		DataPathBase &dp;
	};
	Sender sender_;
	EngineLoop engine_;
	unsigned engine_step_ = 0;
};

} // namespace ovx::model

#endif /* MODEL_DATAPATH_H */
