/* What every family's data path holds (model_datapath.h). */
#include "model_datapath.h"

#include <mutex>
#include <utility>

namespace ovx::model {

DataPathBase::DataPathBase(RegFile &regs) : regs_(regs), backend_(&capture_), sender_(*this)
{
	pipe_.set_source(backend_);
}

DataPathBase::~DataPathBase()
{
	stop();
}

void DataPathBase::set_backend(Backend *b)
{
	std::lock_guard<std::recursive_mutex> g(regs_.lock());
	backend_ = b != nullptr ? b : &capture_;
	pipe_.set_source(backend_);
}

void DataPathBase::pump()
{
	std::lock_guard<std::recursive_mutex> g(regs_.lock());
	pipe_.run();
}

void DataPathBase::start(unsigned period_us)
{
	if (engine_step_ == 0)
		engine_step_ = engine_.add([this] { pump(); });
	engine_.start(period_us);
}

void DataPathBase::stop()
{
	engine_.stop();
}

void DataPathBase::set_pool_select(PoolSelect fn)
{
	std::lock_guard<std::recursive_mutex> g(regs_.lock());
	hooks_.pool_select = std::move(fn);
}

void DataPathBase::set_local_switch(LocalSwitch fn)
{
	std::lock_guard<std::recursive_mutex> g(regs_.lock());
	hooks_.local_switch = std::move(fn);
}

void DataPathBase::send_on(const Frame &f, unsigned q, bool loop)
{
	if (loop || (hooks_.local_switch && hooks_.local_switch(f, q)))
		pipe_.loop_back(f);
	else
		backend_->transmit(f);
}

void DataPathBase::transmitted(const Frame &f)
{
	backend_->transmit(f);
}

} // namespace ovx::model
