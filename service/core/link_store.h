#pragma once

#include "service/core/admin_store.h"
#include "service/core/link.h"
#include "service/core/serving_store.h"
#include "service/core/transfer_store.h"

namespace brenvik {

// Where links live: a store is all three, and its owner hands each part of the
// service the one it uses. A method both serving and operators need is one method of
// the store, which overrides it for both.
class LinkStore : public ServingStore, public AdminStore, public TransferStore {
public:
    using ServingStore::FindByAlias;
    using ServingStore::Stats;
};

}  // namespace brenvik
