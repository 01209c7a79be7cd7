// Root object and persistent base: virtual class names and Assign/AssignTo.
#pragma once

namespace platform {

class TObject {
public:
    virtual ~TObject() = default;
    // The class name as the class library spells it ("TBitmap", "TGIFImage").
    virtual const char* ClassName() const { return "TObject"; }
};

// Something whose content can be copied from another object. Assign asks the
// source to AssignTo this object; AssignTo raises the conversion error
// "Cannot assign a <source> to a <dest>".
class TPersistent : public TObject {
public:
    const char* ClassName() const override { return "TPersistent"; }
    virtual void Assign(const TPersistent* source);

protected:
    virtual void AssignTo(TPersistent* dest) const;
    friend class TPersistentAccess;
};

// Lets an Assign implementation call a source's protected AssignTo.
class TPersistentAccess {
public:
    static void AssignTo(const TPersistent& source, TPersistent* dest) { source.AssignTo(dest); }
};

}  // namespace platform
