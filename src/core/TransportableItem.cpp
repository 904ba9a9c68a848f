/*
 * Defines the out-of-line virtual destructor of the interface.
 */
#include "core/TransportableItem.h"

TransportableItem::~TransportableItem() = default;
