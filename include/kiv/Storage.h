#pragma once

// Streams and filters, locations, blobs and the texts kept in them.

#include "kiv/storage/Blob.h"
#include "kiv/storage/BlobArray.h"
#include "kiv/storage/BlobObject.h"
#include "kiv/storage/BlobString.h"
#include "kiv/storage/BlobStringMember.h"
#include "kiv/storage/FileLocation.h"
#include "kiv/storage/FileStream.h"
#include "kiv/storage/Filter.h"
#include "kiv/storage/OddIDSwizzlerMember.h"
#include "kiv/storage/String.h"
#include "kiv/storage/TypedIDSwizzler.h"
