// The binary contract between a control container and the controls it holds,
// and between a property frame and the property pages it shows.
//
// A container creates a control by programmatic identifier, asks it for
// IHostedControl, gives it a site (IControlSite), and then either calls
// InitNew or Load with a property bag; Save writes it back. A property frame
// creates each page a control lists (IHostedControl::GetPages) by class
// identifier, hands it a page site, lets it add its controls to the frame's
// form, and calls SelectionChanged and Apply. A control that shows itself
// at design time answers IDesignView and draws on the IDesignSurface its
// container hands it.
//
// Like every interface of the kit these are vtables: slots are only ever
// appended. Threading: apartment; every call is made on the thread of the
// container (and of its form).
#pragma once

#include "tessivar/automation/unknown.h"
#include "tessivar/automation/variant.h"

namespace tsv::forms {
class Form;
class Control;
}  // namespace tsv::forms

// A set of named, typed values that a control saves itself to.
struct IPropertyBag : IUnknown {
  // *value receives a copy of the value stored under `name`, or of
  // *default_value when none is stored (VT_EMPTY when default_value is
  // null). The stored type is kept: no conversion happens here.
  virtual HRESULT Read(LPCOLESTR name, const VARIANT* default_value, VARIANT* value) = 0;
  // Stores a copy of *value under `name`, unless it equals *default_value
  // (numbers and Booleans compare by value, so an integer 0 equals False;
  // texts by their characters); an equal value removes what was stored.
  virtual HRESULT Write(LPCOLESTR name, const VARIANT* value, const VARIANT* default_value) = 0;
};
TSV_DECLARE_IID(IPropertyBag, IUnknown, "{5B0E2C41-7A9D-4E63-8F12-3C4D6A7B8E91}");

// What a container gives a control.
struct IControlSite : IUnknown {
  // VARIANT_TRUE at run time; VARIANT_FALSE while the host form is designed.
  virtual HRESULT get_UserMode(VARIANT_BOOL* user_mode) = 0;
  // The property `name` of the control has changed.
  virtual HRESULT PropertyChanged(LPCOLESTR name) = 0;
  // The control's extent on the form, in twips.
  virtual HRESULT GetExtent(LONG* width, LONG* height) = 0;
  virtual HRESULT SetExtent(LONG width, LONG height) = 0;
  // Stores the automation runtime's error `number` with its standard text as
  // the thread's error information and returns its code (0x800A0000 |
  // number), for the control to return from the failing member.
  virtual HRESULT RaiseError(LONG number) = 0;
};
TSV_DECLARE_IID(IControlSite, IUnknown, "{0D6C3F57-21E8-4B9A-A4C7-58E1F29B3D60}");

// What a control gives its container.
struct IHostedControl : IUnknown {
  // Keeps a reference to `site` (null drops it).
  virtual HRESULT SetSite(IControlSite* site) = 0;
  // The control starts with no saved state.
  virtual HRESULT InitNew() = 0;
  virtual HRESULT Load(IPropertyBag* bag) = 0;
  virtual HRESULT Save(IPropertyBag* bag) = 0;
  // The container has changed the control's extent (already stored in the
  // site); the control may set another one.
  virtual HRESULT OnResize() = 0;
  // The class identifiers of its property pages: *count receives how many,
  // pages[0..min(*count, capacity)) the identifiers.
  virtual HRESULT GetPages(ULONG capacity, CLSID* pages, ULONG* count) = 0;
};
TSV_DECLARE_IID(IHostedControl, IUnknown, "{93A47E1D-6C05-4F2B-B8E3-0A9D5C2F7B14}");

// What a property frame gives a page.
struct IPropertyPageSite : IUnknown {
  // The number of selected controls.
  virtual HRESULT get_SelectedCount(LONG* count) = 0;
  // Selected control `index` (from 0), with an added reference.
  virtual HRESULT get_SelectedControl(LONG index, IDispatch** control) = 0;
  // Reads and sets a property of selected control `index` by name, as a
  // late-bound call does (the control's interface converts the value).
  virtual HRESULT GetControlProperty(LONG index, LPCOLESTR name, VARIANT* value) = 0;
  virtual HRESULT SetControlProperty(LONG index, LPCOLESTR name, VARIANT value) = 0;
  // The page's changed flag.
  virtual HRESULT get_Changed(VARIANT_BOOL* changed) = 0;
  virtual HRESULT put_Changed(VARIANT_BOOL changed) = 0;
};
TSV_DECLARE_IID(IPropertyPageSite, IUnknown, "{C2F81B6A-3D94-4E07-9A5C-6B1E8D4F2A73}");

// A property page.
struct IHostedPropertyPage : IUnknown {
  // The tab title and the client size in twips.
  virtual HRESULT GetInfo(BSTR* caption, LONG* width, LONG* height) = 0;
  virtual HRESULT SetPageSite(IPropertyPageSite* site) = 0;
  // Adds the page's controls to `form`, inside `parent` (a frame sized to
  // the page). Called once, before the first SelectionChanged.
  virtual HRESULT Build(tsv::forms::Form* form, tsv::forms::Control* parent) = 0;
  // The selection was set or changed: load from it.
  virtual HRESULT SelectionChanged() = 0;
  // Write the page's values to the selection.
  virtual HRESULT Apply() = 0;
};
TSV_DECLARE_IID(IHostedPropertyPage, IUnknown, "{7E5A9C03-B18F-4D26-8E4B-1F3C7A6D0E58}");

// A raster that a control draws itself on at design time: the control's
// extent in pixels, at a resolution the container chooses. Coordinates are
// pixels from the top left; whatever falls outside is clipped.
struct IDesignSurface : IUnknown {
  // The width and height in pixels and the resolution in pixels per inch
  // (96 on a common screen: a length in twips is twips * resolution / 1440
  // pixels).
  virtual HRESULT GetSize(LONG* width, LONG* height, LONG* pixels_per_inch) = 0;
  // Fills a rectangle with `colour`, an automation colour (0x00BBGGRR).
  virtual HRESULT FillRect(LONG left, LONG top, LONG width, LONG height, ULONG colour) = 0;
  // Draws a bitmap at its own size in pixels with its top left at (left,
  // top). `bitmap` holds `size` bytes in the bitmap resource format
  // (tessivar/automation/resources.h). Malformed bytes draw nothing and fail
  // with TYPE_E_INVDATAREAD and error information that says what is wrong.
  virtual HRESULT DrawBitmap(LONG left, LONG top, const BYTE* bitmap, ULONG size) = 0;
};
TSV_DECLARE_IID(IDesignSurface, IUnknown, "{4A1E7C92-5B3D-4F80-9C26-D1E8B7A40F35}");

// A control that draws itself at design time answers this through
// QueryInterface.
struct IDesignView : IUnknown {
  // Draws the control as it looks at design time over the whole of
  // `surface`. On failure the thread's error information says why; the
  // container then shows the control in a plain way of its own.
  virtual HRESULT Draw(IDesignSurface* surface) = 0;
};
TSV_DECLARE_IID(IDesignView, IUnknown, "{E93B5D17-0C4A-4E6F-8B21-7F5A9C3D26E4}");
