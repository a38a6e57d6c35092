/*
 * PCI configuration space: header registers, command and status bits, BAR
 * flags and the capabilities the framework's drivers and the PCI bus read.
 * Offsets are bytes from the start of a function's configuration space.
 * The device stand-ins under platform/ keep their own reading of these
 * registers, so that a misreading cannot pass on both sides.
 */
#ifndef OVX_PCI_REGS_H
#define OVX_PCI_REGS_H

#include <stdint.h>

/* Header (type 0) */
#define OVX_PCI_VENDOR_ID 0x00        /* 16 bits */
#define OVX_PCI_DEVICE_ID 0x02        /* 16 bits */
#define OVX_PCI_COMMAND 0x04          /* 16 bits */
#define OVX_PCI_STATUS 0x06           /* 16 bits */
#define OVX_PCI_REVISION_ID 0x08      /* 8 bits */
#define OVX_PCI_CLASS_PROG 0x09       /* 24-bit class code from here */
#define OVX_PCI_HEADER_TYPE 0x0e      /* 8 bits; bit 7 multi-function */
#define OVX_PCI_BASE_ADDRESS_0 0x10   /* six 32-bit BAR registers */
#define OVX_PCI_SUBSYSTEM_VENDOR_ID 0x2c
#define OVX_PCI_SUBSYSTEM_ID 0x2e
#define OVX_PCI_CAPABILITY_LIST 0x34  /* 8 bits: first capability */
#define OVX_PCI_INTERRUPT_LINE 0x3c
#define OVX_PCI_INTERRUPT_PIN 0x3d

/* Command and status */
#define OVX_PCI_COMMAND_IO 0x0001
#define OVX_PCI_COMMAND_MEMORY 0x0002
#define OVX_PCI_COMMAND_MASTER 0x0004
#define OVX_PCI_COMMAND_INTX_DISABLE 0x0400
#define OVX_PCI_STATUS_INTERRUPT 0x0008
#define OVX_PCI_STATUS_CAP_LIST 0x0010
#define OVX_PCI_HEADER_TYPE_MULTIFUNC 0x80

/* BAR registers */
#define OVX_PCI_BASE_ADDRESS_SPACE_IO 0x1u
#define OVX_PCI_BASE_ADDRESS_MEM_TYPE_64 0x4u
#define OVX_PCI_BASE_ADDRESS_MEM_PREFETCH 0x8u

/* Capability list: each entry is an id byte and a next-pointer byte; at
 * most 48 entries fit above the 64-byte header. */
#define OVX_PCI_CAP_LIST_ID 0
#define OVX_PCI_CAP_LIST_NEXT 1
#define OVX_PCI_CAP_MIN_PTR 0x40
#define OVX_PCI_CAP_MAX_STEPS 48
#define OVX_PCI_CAP_ID_PM 0x01
#define OVX_PCI_CAP_ID_MSI 0x05
#define OVX_PCI_CAP_ID_VNDR 0x09
#define OVX_PCI_CAP_ID_EXP 0x10
#define OVX_PCI_CAP_ID_MSIX 0x11

/* MSI-X capability */
#define OVX_PCI_MSIX_FLAGS 2          /* 16 bits: table size - 1, enable, mask */
#define OVX_PCI_MSIX_FLAGS_QSIZE 0x07ff
#define OVX_PCI_MSIX_FLAGS_MASKALL 0x4000
#define OVX_PCI_MSIX_FLAGS_ENABLE 0x8000
#define OVX_PCI_MSIX_TABLE 4          /* 32 bits: offset | BAR index */
#define OVX_PCI_MSIX_TABLE_BIR 0x7u
#define OVX_PCI_MSIX_PBA 8

/* PCI Express capability */
#define OVX_PCI_EXP_DEVCTL 0x08
#define OVX_PCI_EXP_LNKSTA 0x12       /* 16 bits: speed bits 0-3, width bits 4-9 */
#define OVX_PCI_EXP_LNKSTA_CLS 0x000f
#define OVX_PCI_EXP_LNKSTA_NLW 0x03f0
#define OVX_PCI_EXP_LNKSTA_NLW_SHIFT 4

/* Extended configuration space */
#define OVX_PCI_CFG_SPACE_SIZE 256
#define OVX_PCI_CFG_SPACE_EXP_SIZE 4096

#endif /* OVX_PCI_REGS_H */
