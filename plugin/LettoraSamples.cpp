// Font items and their sample images: a font's name drawn in the font,
// drawn once and kept as a TIFF file in the user's cache folder, shared by
// every application of the user.

#include "plugin/Lettora.h"
#include "plugin/LettoraSupport.h"

#include "appkit/NSAttributedString.h"
#include "appkit/NSFont.h"
#include "appkit/NSImage.h"
#include "appkit/NSMenu.h"
#include "foundation/Foundation.h"
#include "foundation/HostFileSystem.h"
#include "foundation/Immortal.h"
#include "foundation/NSFileManager.h"
#include "foundation/NSLog.h"
#include "foundation/NSPathUtilities.h"
#include "foundation/NSUserDefaults.h"
#include "shared/NSFileManager-plus.h"

#include <cmath>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

using Lettora::setting;

namespace {

constexpr NSUInteger longestKey = 31;
constexpr double smallestSampleSize = 6.0;
// The most pixels one sample may have: a whole 1920 x 1080 screen, rounded
// up. A menu item cannot show more, and every sample is held while its
// menu lives, so a large size setting must cost time, never all memory: at
// this bound a sample of black text is kept in 2 MB and needs 8 MB while it
// is drawn.
constexpr double mostSamplePixels = 1 << 21;

// The names that every request spells, made once: a menu asks for
// hundreds of samples, and each request builds its cache path and reads
// its settings afresh. Immortal, since a worker thread may still build a
// menu while the process exits.
struct Names {
    Ref<NSString> library = "Library"_ns;
    Ref<NSString> applicationSupport = "Application Support"_ns;
    Ref<NSString> maker = "Velmo"_ns;
    Ref<NSString> product = "Glyphwise"_ns;
    Ref<NSString> imageCache = "Image Cache"_ns;
    Ref<NSString> inputManagers = "InputManagers"_ns;
    Ref<NSString> tiff = "tiff"_ns;
    Ref<NSString> logSetting = "VelmoGlyphwiseLog"_ns;
    Ref<NSString> sizeSetting = "VelmoGlyphwiseSize"_ns;
    Ref<NSString> noExtraRetainSetting = "noExtraRetain"_ns;
    // A font item's title and key equivalent, which no one changes.
    Ref<NSString> empty = NSString::string();
};

const Names& names()
{
    static Immortal<Names> names;
    return *names;
}

// A "/" would reach into another folder and a NUL would end the file name
// early: both name a different file than the key asks for.
bool namesAFileOfTheFolder(const NSString& key)
{
    const auto& units = key.characters();
    return units.find(u'/') == std::u16string::npos && units.find(u'\0') == std::u16string::npos;
}

// What a request for a sample turns into: the name of its cache file, the
// text to draw instead of the font's display name, and whether the key may
// name a file at all.
struct CacheKey {
    Ref<NSString> key;
    Ref<NSString> displayString;
    bool storable;
};

CacheKey cacheKeyFor(const Ref<NSString>& fontName, const Ref<NSString>& displayString)
{
    CacheKey request{displayString ? displayString : fontName, displayString, true};
    if (!request.key)
        request.key = NSString::string();
    if (request.key->length() > longestKey) {
        // A cut between the halves of a surrogate pair would leave a name
        // that no file system can hold; such a key is one unit shorter.
        NSUInteger cut = longestKey;
        unichar last = request.key->characterAtIndex(cut - 1);
        if (last >= 0xD800 && last < 0xDC00)
            --cut;
        request.key = request.key->substringToIndex(cut);
    }
    if (request.key->hasPrefix(u"TypeEmbellishment")) {
        request.key = "Type One LET"_ns;
        request.displayString = request.key;
    }
    // A key that names no file of the cache folder is drawn afresh on
    // every request and never stored.
    request.storable = namesAFileOfTheFolder(*request.key);
    return request;
}

double sampleSize()
{
    // A float: "1e308" reads as infinity, which no text can be drawn at; it
    // counts as no number at all, as NaN does.
    double size = NSUserDefaults::standardUserDefaults()->floatForKey(names().sizeSetting);
    return std::isfinite(size) && size > smallestSampleSize ? size : smallestSampleSize;
}

// Every sample handed out stays alive until the process ends unless the
// user said otherwise: the menus that show them come and go with rebuilds.
void holdForTheLifeOfTheProcess(const Ref<NSImage>& image)
{
    static std::mutex lock;
    static std::vector<Ref<NSImage>> held;
    std::lock_guard guard(lock);
    held.push_back(image);
}

Ref<NSImage> drawSample(const Ref<NSString>& fontName, const CacheKey& request, const Ref<NSString>& cacheFolder, Ref<NSData>& tiff)
{
    const double size = sampleSize();
    auto font = NSFont::fontWithName(fontName, size);
    Ref<NSString> text = request.displayString;
    if (!text && font)
        text = font->displayName();
    if (!text)
        text = request.key;
    if (!text)
        text = fontName;
    if (!font)
        font = NSFont::userFontOfSize(size);

    auto attributes = NSMutableDictionary::dictionary();
    attributes->setObject(font, NSFontAttributeName);
    auto sample = std::make_shared<NSAttributedString>(text, attributes);
    const NSSize measured = sample->size();

    if (!(std::ceil(measured.width) * std::ceil(measured.height) <= mostSamplePixels))
        throw NSException(NSImageCacheException, "A sample of " + std::to_string(measured.width) + " x " + std::to_string(measured.height) + " points is more pixels than a menu item shows");
    createWritableDirectory(NSFileManager::defaultManager(), cacheFolder);

    // Drawing into an image here draws into pixels that the image owns in
    // memory. What can fail on the way is only a sample too large for
    // pixels to be made, and the platform's second way through an offscreen
    // window representation would need the same pixels: it is not offered,
    // and such a sample raises, so that its item goes without a picture.
    auto image = NSImage::initWithSize(measured);
    image->lockFocus();
    sample->drawInRect(NSMakeRect(0, 0, measured.width, measured.height));
    image->unlockFocus();
    tiff = image->TIFFRepresentationUsingCompression(NSTIFFCompressionLZW, 0.0);
    return image;
}

// Samples go only into a cache folder that is the user's own: one swapped
// for a link would have them replace files wherever it points, and a folder
// that another user owns is not ours to fill. A sample that cannot be
// stored is still shown, and drawn again next time. Builds that were killed
// leave temporary files here; the first store of each process clears the
// stale ones.
void storeSample(const std::string& hostPath, const NSData& tiff)
{
    HostFileSystem::writeFileAtomically(hostPath, tiff.byteVector(), {.ownFolderOnly = true, .sweepsLeftovers = true});
}

} // namespace

namespace Lettora {

// The cache folder as one build sees it: its path, made once, and the
// folder, held open from the first request that finds it there (a first
// build makes it as it draws).
class SampleCache {
public:
    SampleCache() : folder_(Glyphwise::imageDirectory()), hostFolder_(HostFileSystem::hostPath(*folder_)) {}

    const Ref<NSString>& folder() const { return folder_; }
    std::string hostPath(const Ref<NSString>& key) const
    {
        std::string path = hostFolder_ + '/';
        appendFileName(path, key);
        return path;
    }

    // The sample stored under `key`; nil when there is none or it cannot be
    // read, which a single open tells.
    Ref<NSImage> existingImage(const Ref<NSString>& key)
    {
        // Such keys are never stored, yet may be asked for: their whole
        // path spells what pathForFontName makes of them.
        if (!namesAFileOfTheFolder(*key))
            return NSImage::initWithContentsOfFile(Glyphwise::pathForFontName(key));
        return storedImage(key);
    }

    // The same for a key known to name a file of the folder.
    Ref<NSImage> storedImage(const Ref<NSString>& key)
    {
        if (!open_)
            open_ = HostFileSystem::Folder(hostFolder_);
        fileName_.clear();
        appendFileName(fileName_, key);
        return NSImage::initWithContentsOfFile(open_, fileName_, contents_);
    }

    // The scope of this thread's build, if one is under way.
    static thread_local SampleCache* current;

private:
    // As pathForFontName names it, for a key that names a file of the folder.
    static void appendFileName(std::string& out, const Ref<NSString>& key)
    {
        appendUTF16AsUTF8(out, key->characters());
        out += ".tiff";
    }

    Ref<NSString> folder_;
    std::string hostFolder_;
    HostFileSystem::Folder open_;
    // The name of the file last read, in room that every request reuses.
    std::string fileName_;
    // Where the samples read are held until they are drawn.
    HostFileSystem::ContentsArena contents_;
};

thread_local SampleCache* SampleCache::current = nullptr;

SampleCacheScope::SampleCacheScope()
{
    if (!SampleCache::current) {
        cache_ = std::make_unique<SampleCache>();
        SampleCache::current = cache_.get();
    }
}

SampleCacheScope::~SampleCacheScope()
{
    if (cache_)
        SampleCache::current = nullptr;
}

} // namespace Lettora

using Lettora::SampleCache;

Ref<NSString> Glyphwise::supportDirectory(const Ref<NSString>& root)
{
    const auto& name = names();
    return root->stringByAppendingPathComponent(name.library)
        ->stringByAppendingPathComponent(name.applicationSupport)
        ->stringByAppendingPathComponent(name.maker)
        ->stringByAppendingPathComponent(name.product);
}

Ref<NSString> Glyphwise::supportDirectory() { return supportDirectory(NSHomeDirectory()); }

Ref<NSString> Glyphwise::installDirectory(const Ref<NSString>& root)
{
    const auto& name = names();
    return root->stringByAppendingPathComponent(name.library)->stringByAppendingPathComponent(name.inputManagers)->stringByAppendingPathComponent(name.product);
}

Ref<NSString> Glyphwise::imageDirectory() { return supportDirectory()->stringByAppendingPathComponent(names().imageCache); }

Ref<NSString> Glyphwise::pathForFontName(const Ref<NSString>& key)
{
    return imageDirectory()->stringByAppendingPathComponent(key->stringByAppendingPathExtension(names().tiff));
}

Ref<NSImage> Glyphwise::existingImageForName(const Ref<NSString>& key)
{
    if (SampleCache::current)
        return SampleCache::current->existingImage(key);
    return SampleCache().existingImage(key);
}

Ref<NSImage> Glyphwise::imageForFontName(const Ref<NSString>& fontName, const Ref<NSString>& useString)
{
    const CacheKey request = cacheKeyFor(fontName, useString);
    if (setting(names().logSetting))
        NSLog("loading font image: %@", request.key);

    std::optional<SampleCache> ownCache;
    SampleCache& cache = SampleCache::current ? *SampleCache::current : ownCache.emplace();
    Ref<NSImage> image = request.storable ? cache.storedImage(request.key) : nullptr;
    if (!image) {
        Ref<NSData> tiff;
        image = drawSample(fontName ? fontName : request.key, request, cache.folder(), tiff);
        if (tiff && request.storable)
            storeSample(cache.hostPath(request.key), *tiff);
    }
    if (!setting(names().noExtraRetainSetting))
        holdForTheLifeOfTheProcess(image);
    return image;
}

void Glyphwise::addItem(const id& name, const Ref<NSMenu>& toMenu)
{
    auto fontName = cast<NSString>(name);
    if (!fontName || fontName->length() == 0 || fontName->hasPrefix(u".") || fontName->hasPrefix(u"--"))
        return;
    if (setting(names().logSetting))
        NSLog("%@", fontName);

    const auto& empty = names().empty;
    auto item = toMenu->addItemWithTitle(empty, "loadFontAction:", empty);
    item->setRepresentedObject(fontName);
    item->setTarget(classObject());
    try {
        item->setImage(imageForFontName(fontName, nullptr));
    } catch (const NSException&) {
        // The item stays, without its picture.
    }
}
