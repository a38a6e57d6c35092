/* A record of the layout registry with one pinned offset moved, for as
 * long as the object lives: what a process built from a tree where a field
 * was added would register. */
#ifndef SHARED_LAYOUT_KIT_H
#define SHARED_LAYOUT_KIT_H

#include <stddef.h>

#include "ovx_shared_layout.h"

class MovedOffset {
public:
	explicit MovedOffset(const char *record) : l_(ovx::eal::shared_layout_find(record))
	{
		saved_ = l_->offsets;
		for (unsigned i = 0; i < l_->count && i < 32; i++)
			moved_[i] = l_->offsets[i];
		moved_[l_->count - 1] += 8;
		l_->offsets = moved_;
	}
	~MovedOffset() { l_->offsets = saved_; }

private:
	ovx::eal::shared_layout *l_;
	const size_t *saved_;
	size_t moved_[32] = {};
};

#endif
