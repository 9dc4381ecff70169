// Node resolve hook: @sendspin/sendspin-js ships ES modules whose relative imports leave out
// the ".js" extension, which Node's resolver does not add by itself.
export async function resolve(specifier, context, next) {
  try {
    return await next(specifier, context);
  } catch (error) {
    if (error.code === 'ERR_MODULE_NOT_FOUND' && /^\.\.?\//.test(specifier)) {
      return next(specifier + '.js', context);
    }
    throw error;
  }
}
