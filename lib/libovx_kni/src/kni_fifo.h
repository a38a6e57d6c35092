/*
 * The library's side of the FIFOs it shares with the kernel (layout in
 * ovx_kni_common.h). Each FIFO has one producer and one consumer; an index
 * is published with release order after the slots it covers, and the other
 * side's index is read with acquire order.
 */
#ifndef KNI_FIFO_H
#define KNI_FIFO_H

#include "ovx_kni_common.h"

namespace ovx::kni {

inline void kni_fifo_init(ovx_kni_fifo *fifo, unsigned size)
{
	fifo->write = 0;
	fifo->read = 0;
	fifo->len = size;
	fifo->elem_size = sizeof(void *);
}

/* Stores up to num entries; the number stored. */
inline unsigned kni_fifo_put(ovx_kni_fifo *fifo, void **data, unsigned num)
{
	const unsigned mask = fifo->len - 1;
	unsigned fifo_write = fifo->write;
	const unsigned fifo_read = __atomic_load_n(&fifo->read, __ATOMIC_ACQUIRE);
	unsigned i = 0;
	for (; i < num; i++) {
		unsigned new_write = (fifo_write + 1) & mask;
		if (new_write == fifo_read)
			break;
		fifo->buffer[fifo_write] = data[i];
		fifo_write = new_write;
	}
	__atomic_store_n(&fifo->write, fifo_write, __ATOMIC_RELEASE);
	return i;
}

/* Takes up to num entries; the number taken. */
inline unsigned kni_fifo_get(ovx_kni_fifo *fifo, void **data, unsigned num)
{
	const unsigned mask = fifo->len - 1;
	unsigned new_read = fifo->read;
	const unsigned fifo_write = __atomic_load_n(&fifo->write, __ATOMIC_ACQUIRE);
	unsigned i = 0;
	for (; i < num; i++) {
		if (new_read == fifo_write)
			break;
		data[i] = fifo->buffer[new_read];
		new_read = (new_read + 1) & mask;
	}
	__atomic_store_n(&fifo->read, new_read, __ATOMIC_RELEASE);
	return i;
}

inline unsigned kni_fifo_count(const ovx_kni_fifo *fifo)
{
	unsigned w = __atomic_load_n(&fifo->write, __ATOMIC_ACQUIRE);
	unsigned r = __atomic_load_n(&fifo->read, __ATOMIC_ACQUIRE);
	return (fifo->len + w - r) & (fifo->len - 1);
}

inline unsigned kni_fifo_free_count(const ovx_kni_fifo *fifo)
{
	unsigned w = __atomic_load_n(&fifo->write, __ATOMIC_ACQUIRE);
	unsigned r = __atomic_load_n(&fifo->read, __ATOMIC_ACQUIRE);
	return (r - w - 1) & (fifo->len - 1);
}

} // namespace ovx::kni

#endif
