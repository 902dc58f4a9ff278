#pragma once
// The settings a document is printed with: the sheet, its margins, how the
// page is placed on it. A new one takes the paper the system is set to, as
// libpaper names it (PAPERSIZE, else the file PAPERCONF names, else
// /etc/papersize), and A4 when none is set or the name is no paper we know.
// Like the platform's, a print info is used from the main thread; only the
// shared one's slot may be reached from any thread.

#include "appkit/NSGeometry.h"
#include "foundation/NSString.h"

enum NSPrintingOrientation {
    NSPortraitOrientation = 0,
    NSLandscapeOrientation = 1,
};

class NSPrintInfo : public NSObject {
public:
    NSPrintInfo();

    // Made on first use; nil lets the next call make a fresh one.
    static Ref<NSPrintInfo> sharedPrintInfo();
    static void setSharedPrintInfo(const Ref<NSPrintInfo>& printInfo);

    // An independent print info with every setting of this one.
    Ref<NSPrintInfo> copy() const;

    // In points, its width and height as the orientation turns the sheet.
    NSSize paperSize() const { return paperSize_; }
    // The orientation follows the shape of the size; a square keeps it.
    void setPaperSize(NSSize size);
    // The name of a known sheet of that size in either orientation ("A4",
    // "Letter"), nil for any other.
    Ref<NSString> paperName() const { return paperName_; }

    NSPrintingOrientation orientation() const { return orientation_; }
    // Turns the sheet, so that the paper size's width and height swap when
    // they disagree with the new orientation.
    void setOrientation(NSPrintingOrientation orientation);

    CGFloat topMargin() const { return topMargin_; }
    CGFloat bottomMargin() const { return bottomMargin_; }
    CGFloat leftMargin() const { return leftMargin_; }
    CGFloat rightMargin() const { return rightMargin_; }
    void setTopMargin(CGFloat margin) { topMargin_ = margin; }
    void setBottomMargin(CGFloat margin) { bottomMargin_ = margin; }
    void setLeftMargin(CGFloat margin) { leftMargin_ = margin; }
    void setRightMargin(CGFloat margin) { rightMargin_ = margin; }

    bool isHorizontallyCentered() const { return horizontallyCentered_; }
    bool isVerticallyCentered() const { return verticallyCentered_; }
    void setHorizontallyCentered(bool centered) { horizontallyCentered_ = centered; }
    void setVerticallyCentered(bool centered) { verticallyCentered_ = centered; }

    // Without a printer's own limits to go by, the whole sheet.
    NSRect imageablePageBounds() const { return {{0, 0}, paperSize_}; }

private:
    NSSize paperSize_;
    Ref<NSString> paperName_;
    NSPrintingOrientation orientation_ = NSPortraitOrientation;
    // The platform's defaults: an inch at the sides, an inch and a quarter
    // above and below.
    CGFloat topMargin_ = 90;
    CGFloat bottomMargin_ = 90;
    CGFloat leftMargin_ = 72;
    CGFloat rightMargin_ = 72;
    bool horizontallyCentered_ = true;
    bool verticallyCentered_ = true;
};
